/*
 * These tests check how ParseHttpAddress splits an http address into the host to connect to, the
 * port, the Host header value and the request target. They also check that anything else is
 * refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "updater/HttpClientTransport.h"

namespace pellmar {
namespace {

TEST(ParseHttpAddressTest, SplitsTheAddressIntoWhatTheRequestNeeds) {
    struct Case {
        const char* address;
        const char* host;
        int port;
        const char* hostField;
        const char* target;
    };
    // The default port is 80, and the fragment and user info are dropped while the query stays.
    // IPv6 brackets are stripped from host but kept in hostField, and the port appears in
    // hostField only when the address gives one.
    const Case cases[] = {
        {"http://example.com/files/app.exe", "example.com", 80, "example.com", "/files/app.exe"},
        {"HTTP://example.com", "example.com", 80, "example.com", "/"},
        {"http://127.0.0.1:8080/a.exe?v=2#sha256=00", "127.0.0.1", 8080, "127.0.0.1:8080", "/a.exe?v=2"},
        {"http://host?x=1", "host", 80, "host", "/?x=1"},
        {"http://user:pw@host:81/a", "host", 81, "host:81", "/a"},
        {"http://[::1]:8000/a.exe", "::1", 8000, "[::1]:8000", "/a.exe"},
        {"http://[::1]/a.exe", "::1", 80, "[::1]", "/a.exe"},
    };
    for (const Case& c : cases) {
        const std::optional<HttpAddress> parsed = ParseHttpAddress(c.address);
        ASSERT_TRUE(parsed) << c.address;
        EXPECT_EQ(parsed->host, c.host) << c.address;
        EXPECT_EQ(parsed->port, c.port) << c.address;
        EXPECT_EQ(parsed->hostField, c.hostField) << c.address;
        EXPECT_EQ(parsed->target, c.target) << c.address;
    }
    // Refused: https and other schemes, an empty host, port 0 or above 65535, a port with
    // non-digits, an unclosed bracket, a missing scheme and the empty string.
    for (const char* bad : {"https://host/a.exe", "ftp://host/a", "http:///a.exe", "http://host:0/a",
                            "http://host:65536/", "http://host:8x/", "http://[::1/a", "host/a.exe", ""}) {
        EXPECT_FALSE(ParseHttpAddress(bad)) << bad;
    }
}

}  // namespace
}  // namespace pellmar
