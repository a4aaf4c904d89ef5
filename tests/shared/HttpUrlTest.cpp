// The one reader of web addresses: what a request needs of a URL, and the addresses it refuses.

#include "shared/HttpUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace pellmar {
namespace {

TEST(ParseHttpUrl, SplitsTheUrlIntoWhatTheRequestNeeds) {
    struct Case {
        const char* url;
        bool secure;
        const char* host;
        int port;
        const char* hostField;
        const char* target;
    };
    const Case cases[] = {
        {"http://example.com/files/app.exe", false, "example.com", 80, "example.com", "/files/app.exe"},
        {"HTTP://Example.COM:8080/Some/Path?Q=A&b=2", false, "example.com", 8080, "example.com:8080",
         "/Some/Path?Q=A&b=2"},
        {"http://127.0.0.1:8080/a.exe?v=2#sha256=00", false, "127.0.0.1", 8080, "127.0.0.1:8080",
         "/a.exe?v=2"},
        {"http://host?x=1", false, "host", 80, "host", "/?x=1"},
        {"http://user:pw@host:81/a", false, "host", 81, "host:81", "/a"},
        {"http://[::1]:8000/a.exe", false, "::1", 8000, "[::1]:8000", "/a.exe"},
        {"http://[::1]/a.exe", false, "::1", 80, "[::1]", "/a.exe"},
        {"https://secure.example.com/x", true, "secure.example.com", 443, "secure.example.com", "/x"},
        {"HTTPS://Secure.Example.com:8443", true, "secure.example.com", 8443, "secure.example.com:8443", "/"},
        {"https://h:80/", true, "h", 80, "h:80", "/"},
        // A port after a "/" is part of the path.
        {"http://127.0.0.1/:12345", false, "127.0.0.1", 80, "127.0.0.1", "/:12345"},
        // 涓 is 9B 41 in GBK: its trail byte is an "A" that must not become "a".
        {"http://h/\x9b\x41.exe", false, "h", 80, "h", "/\x9b\x41.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<HttpUrl> parsed = ParseHttpUrl(c.url);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->secure, c.secure);
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
        EXPECT_EQ(parsed->hostField, c.hostField);
        EXPECT_EQ(parsed->target, c.target);
    }
    for (const char* bad :
         {"ftp://host/a", "http:///a.exe", "http://host:0/a", "http://host:65536/", "http://host:8x/",
          "http://h:abc/", "http://[::1/a", "http://[::1]x/", "host/a.exe", ""}) {
        EXPECT_FALSE(ParseHttpUrl(bad)) << bad;
    }
}

}  // namespace
}  // namespace pellmar
