// The check-in header: built by the client, found among the header lines of an arrival and read
// by the server; anything that is not a check-in made with the server's password is no check-in,
// and the query beside it reads as it always did.

#include "shared/CheckinHeader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shared/Cipher.h"
#include "shared/UpdateQuery.h"

namespace pellmar {
namespace {

// All five fields are filled and each keeps its rules, so it survives a round trip unchanged.
const ClientCheckin kCheckin{"1.5", "0123456789abcdef0123456789abcdef", "beta", "10.0.19045", "x64"};

// extraHeaderLines must bring their own CRLF; Content-Length is the body's real size.
std::string Request(std::string_view extraHeaderLines, std::string_view body) {
    return "POST / HTTP/1.1\r\nAccept: */*\r\n" + std::string(extraHeaderLines) +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nHost: 127.0.0.1:12345\r\n\r\n" + std::string(body);
}

TEST(CheckinHeaderTest, TheServerReadsWhatTheClientSentAndTheQueryBesideItAsBefore) {
    const std::string query = BuildUpdateQuery("测试软件", "80706");
    // Only a version, with non-ASCII text and a space, to show that such text passes through the
    // header intact.
    const ClientCheckin chinese{"１.６ 测试版", "", "", "", ""};
    for (const ClientCheckin& checkin : {kCheckin, chinese}) {
        const std::string request = Request(BuildCheckinHeaderLine(checkin, "80706") + "\r\n", query);
        EXPECT_EQ(ReadCheckinHeader(request, "80706"), checkin);
        EXPECT_EQ(ReadQueryName(request, "80706"), "测试软件");
        // Cutting the payload gives the same bytes with or without the header, so the header never
        // leaks into the query.
        EXPECT_EQ(CutQueryPayload(request), CutQueryPayload(Request("", query)));
    }
}

TEST(CheckinHeaderTest, ArrivalsWithoutAReadableCheckin) {
    const std::string value = BuildCheckinHeaderValue(kCheckin, "80706");
    std::string damaged = value;
    // Swaps the character at index 30 between 'A' and 'B', so the value changes in one place.
    damaged[30] = damaged[30] == 'A' ? 'B' : 'A';
    const std::string query = BuildUpdateQuery("测试软件", "80706");
    struct Case {
        const char* what;
        std::string received;
    } cases[] = {
        {"no header", Request("", query)},
        {"made with another password",
         Request("Pellmar-Checkin: " + BuildCheckinHeaderValue(kCheckin, "other") + "\r\n", query)},
        {"a damaged value", Request("Pellmar-Checkin: " + damaged + "\r\n", query)},
        {"a cut value", Request("Pellmar-Checkin: " + value.substr(0, 40) + "\r\n", query)},
        {"an empty value", Request("Pellmar-Checkin:\r\n", query)},
        {"a value longer than any check-in",
         Request("Pellmar-Checkin: " + std::string(kMaxCheckinHeaderValueBytes + 1, 'A') + "\r\n", query)},
        {"another header whose name begins alike", Request("Pellmar-Checkin-Old: " + value + "\r\n", query)},
        {"the header's text in the body", Request("", "Pellmar-Checkin: " + value + "\r\n" + query)},
        {"a plain text that is not a check-in",
         Request("Pellmar-Checkin: " + RunCipher("v=1.5\n", "80706", true) + "\r\n", query)},
        {"the bare query", query},
    };
    // No case yields a check-in, yet every one still reads the query name, so a bad or missing
    // header never spoils the query.
    for (const Case& c : cases) {
        EXPECT_EQ(ReadCheckinHeader(c.received, "80706"), std::nullopt) << c.what;
        EXPECT_EQ(ReadQueryName(c.received, "80706"), "测试软件") << c.what;
    }
}

TEST(CheckinHeaderTest, TheHeaderIsFoundWhereverItStandsAmongTheHeaders) {
    const std::string value = BuildCheckinHeaderValue(kCheckin, "pw");
    const std::string query = BuildUpdateQuery("a", "pw");
    for (const std::string& line :
         {"pellmar-checkin: " + value, "PELLMAR-CHECKIN:\t" + value + " ", "Pellmar-Checkin:" + value}) {
        // The name is matched without regard to case, and a space or tab before the value, a
        // trailing space, or no space at all are each accepted.
        EXPECT_EQ(ReadCheckinHeader(Request(line + "\r\n", query), "pw"), kCheckin) << line;
    }
    // As the last header line, and in an arrival that ends before the body.
    const std::string last = "POST / HTTP/1.1\r\nPellmar-Checkin: " + value + "\r\n\r\n" + query;
    EXPECT_EQ(ReadCheckinHeader(last, "pw"), kCheckin);
    // An arrival cut off right after the value, with no line end, still gives the check-in.
    EXPECT_EQ(ReadCheckinHeader("POST / HTTP/1.1\r\nPellmar-Checkin: " + value, "pw"), kCheckin);
    // The first of two counts.
    const std::string second = BuildCheckinHeaderValue({"2.0", "", "", "", ""}, "pw");
    EXPECT_EQ(
        ReadCheckinHeader(
            Request("Pellmar-Checkin: " + value + "\r\nPellmar-Checkin: " + second + "\r\n", query), "pw"),
        kCheckin);
}

TEST(CheckinHeaderTest, FieldsThatBreakTheirRulesReadAsAbsent) {
    struct Case {
        std::string plain;
        std::optional<ClientCheckin> checkin;
    } cases[] = {
        {"pellmar-checkin/1\n", ClientCheckin{}},
        {"pellmar-checkin/1\nv=1.5\nid=0123456789abcdef0123456789abcdef\nch=beta\nos=10.0.19045\narch=x64\n",
         kCheckin},
        // Unknown keys and lines without "=" are skipped; the last line needs no line feed.
        {"pellmar-checkin/1\nnew=thing\nnoise\nv=2.0", ClientCheckin{"2.0", "", "", "", ""}},
        // The first line of a key counts.
        {"pellmar-checkin/1\nch=beta\nch=alpha\n", ClientCheckin{"", "", "beta", "", ""}},
        {"pellmar-checkin/1\nid=0123456789ABCDEF0123456789ABCDEF\n", ClientCheckin{}},  // upper case
        {"pellmar-checkin/1\nid=0123\n", ClientCheckin{}},
        {"pellmar-checkin/1\nch=Beta\n", ClientCheckin{}},
        {"pellmar-checkin/1\nch=a/b\n", ClientCheckin{}},
        {"pellmar-checkin/1\nch=" + std::string(kMaxChannelNameBytes + 1, 'a') + "\n", ClientCheckin{}},
        {"pellmar-checkin/1\nv=" + std::string(kMaxCheckinVersionBytes + 1, '1') + "\n", ClientCheckin{}},
        {"pellmar-checkin/1\nv=1.5\r\n", ClientCheckin{}},  // a control byte
        {"pellmar-checkin/1\nos=10.0 build\narch=X64\n", ClientCheckin{}},
        // Not a check-in at all.
        {"", std::nullopt},
        {"pellmar-checkin/2\nv=1.5\n", std::nullopt},
        {"v=1.5\npellmar-checkin/1\n", std::nullopt},
    };
    // A field that breaks its rule is dropped and the rest are kept, so "id=0123" yields an empty
    // check-in rather than none; nullopt comes only when the first line is not exactly
    // "pellmar-checkin/1".
    for (const Case& c : cases) {
        EXPECT_EQ(ParseCheckinPlainText(c.plain), c.checkin) << c.plain;
    }
}

TEST(CheckinHeaderTest, TheClientLeavesOutFieldsThatBreakTheirRules) {
    const ClientCheckin broken{"1.5\r\nid=x", "not an id", "Beta", "ten", "x64"};
    // The version's CR LF would otherwise slip in an "id=x" line; since version, id, channel and
    // os all fail their rules, only arch is written.
    EXPECT_EQ(CheckinPlainText(broken), "pellmar-checkin/1\narch=x64\n");
    EXPECT_EQ(
        CheckinPlainText(kCheckin),
        "pellmar-checkin/1\nv=1.5\nid=0123456789abcdef0123456789abcdef\nch=beta\nos=10.0.19045\narch=x64\n");
}

TEST(CheckinHeaderTest, ChannelNames) {
    // The accepted names use lower-case letters, digits, '-', '.' and '_'; upper case, a space,
    // non-ASCII text, ']', an empty name and an over-long name are refused.
    for (const char* name : {"beta", "a", "release-2.x_test", "0"}) {
        EXPECT_TRUE(IsChannelName(name)) << name;
    }
    for (const std::string& name :
         {std::string(), std::string("Beta"), std::string("b eta"), std::string("测试"), std::string("a]"),
          std::string(kMaxChannelNameBytes + 1, 'a')}) {
        EXPECT_FALSE(IsChannelName(name)) << name;
    }
}

TEST(CheckinHeaderTest, NewClientIdsAreRandomIds) {
    const std::string first = NewClientId();
    const std::string second = NewClientId();
    EXPECT_TRUE(IsClientId(first)) << first;
    EXPECT_TRUE(IsClientId(second)) << second;
    // Two fresh ids must differ, and each must also pass IsClientId.
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace pellmar
