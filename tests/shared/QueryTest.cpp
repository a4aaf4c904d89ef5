// Building the query and the reply, and cutting the query out of received bytes.

#include "shared/UpdateQuery.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/Cipher.h"

namespace pellmar {
namespace {

// The query is 42 bytes: "<", 40 characters of cipher text, and ">". RunCipher on those 40
// characters with "80706" gives the name back, and every byte stays below 0x80.
TEST(UpdateQueryTest, QueryIsTheFramedCipherTextOfTheName) {
    std::string query = BuildUpdateQuery("测试软件", kDefaultNetworkPassword);
    ASSERT_EQ(query.size(), 42u);
    EXPECT_EQ(query.rfind("<U2FsdGVkX1", 0), 0u);
    EXPECT_EQ(query.back(), '>');
    EXPECT_EQ(RunCipher(query.substr(1, 40), "80706"), "测试软件");
    for (char c : query) {
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    }
}

// A query sent as the body of an HTTP POST is still found. CutQueryPayload skips the headers and
// returns the text between the markers, and ReadQueryName reads the same name from the full
// request or from the bare query.
TEST(UpdateQueryTest, ServerReadsTheNameOutOfAnHttpRequest) {
    std::string query = BuildUpdateQuery("测试软件", "80706");
    std::string request =
        "POST / HTTP/1.1\r\nAccept: */*\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " +
        std::to_string(query.size()) + "\r\nHost: 127.0.0.1:12345\r\n\r\n" + query;
    EXPECT_EQ(CutQueryPayload(request), query.substr(1, query.size() - 2));
    EXPECT_EQ(ReadQueryName(request, "80706"), "测试软件");
    EXPECT_EQ(ReadQueryName(query, "80706"), "测试软件");
}

// The payload runs from the first "<" to the first ">" after it, so "<a<b>" gives "a<b". Without a
// closing ">" the result is "", and so is a text whose ">" comes only after a zero byte.
TEST(UpdateQueryTest, CuttingTheQueryOut) {
    struct Case {
        std::string received;
        std::string payload;
    } cases[] = {
        {"x>y<abc>z", "abc"},
        {"<>", ""},
        {"no markers", ""},
        {"<abc", ""},
        {std::string("<ab\0c>", 6), ""},  // the arrival ends at its first zero byte
        {std::string("<abc>\0<x>", 9), "abc"},
        {"<a<b>", "a<b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutQueryPayload(c.received), c.payload) << c.received;
    }
}

// Each of these gives "": a wrong password, an empty payload, an empty arrival, a query cut before
// its ">", and a query built from an empty name. The long name makes it unlikely that a wrong
// password happens to produce valid text.
TEST(UpdateQueryTest, ArrivalsWithoutAUsableQueryGiveNoName) {
    std::string query =
        BuildUpdateQuery("一个足够长的应用程序名称，错误的密码几乎不可能得到有效的文本", "80706");
    EXPECT_EQ(ReadQueryName(query, "wrong password"), "");
    EXPECT_EQ(ReadQueryName("<>", "80706"), "");
    EXPECT_EQ(ReadQueryName("", "80706"), "");
    EXPECT_EQ(ReadQueryName(query.substr(0, 20), "80706"), "");  // the ">" has not arrived
    EXPECT_EQ(ReadQueryName(BuildUpdateQuery("", "80706"), "80706"), "");
}

// The reply is the bare cipher text, with no "<" ">" markers, and RunCipher gives the record back
// byte for byte, line break included. An empty record still encrypts to 24 bytes.
TEST(UpdateQueryTest, ReplyIsTheCipherTextOfTheRecord) {
    std::string record = "测试软件□1.8□1□http://127.0.0.1/new.exe□第一行\r\n第二行□";
    std::string reply = BuildUpdateReply(record, "80706");
    EXPECT_EQ(reply.rfind("U2FsdGVkX1", 0), 0u);
    EXPECT_EQ(RunCipher(reply, "80706"), record);
    std::string empty = BuildUpdateReply("", "80706");
    EXPECT_EQ(empty.size(), 24u);
    EXPECT_EQ(RunCipher(empty, "80706"), "");
}

}  // namespace
}  // namespace pellmar
