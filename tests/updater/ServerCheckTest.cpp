// An updater without the author's key downloads only the address that the program's server
// announces now: the verdict on the server's reply.

#include "updater/ServerCheck.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pellmar {
namespace {

TEST(ServerCheckTest, OnlyTheAddressTheServerAnnouncesIsTaken) {
    const std::string url = "http://h/app-1.6.exe#sha256=" + std::string(64, '7');
    struct Case {
        const char* name;
        std::optional<std::string> reply;
        ServerAnswer answer;
    } cases[] = {
        {"the record's address", "app□1.6□1□" + url + "□□", ServerAnswer::kAnnounced},
        // The library trims the record's spaces (ASCII and ideographic) before it hands over.
        {"the record's address with spaces", "app□1.6□1□  " + url + "　□□", ServerAnswer::kAnnounced},
        // The trap: the caller's digest matches its own file, but the server names another.
        {"another address", "app□1.6□1□http://h/app-1.5.exe#sha256=" + std::string(64, '7') + "□□",
         ServerAnswer::kNotAnnounced},
        {"no address", "app□1.6□1□□□", ServerAnswer::kNotAnnounced},
        {"no record", "", ServerAnswer::kNotAnnounced},
        {"a reply cut short", "app□1.6□1□" + url, ServerAnswer::kNotAnnounced},
        {"no reply", std::nullopt, ServerAnswer::kNoAnswer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JudgeServerAnswer(c.reply, url), c.answer) << c.name;
    }
}

}  // namespace
}  // namespace pellmar
