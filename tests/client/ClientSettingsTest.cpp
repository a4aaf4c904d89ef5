// client-shell's settings file: its path beside the program, and each setting read with its
// default.

#include "client/ClientSettings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

TEST(ClientSettings, ComeFromTheProfileBesideTheProgramWithDefaults) {
    EXPECT_EQ(ClientProfilePath("C:\\Apps\\client-shell.exe"), "C:\\Apps\\client-shell.ini");
    EXPECT_EQ(ClientProfilePath("/opt/a.b/client-shell"), "/opt/a.b/client-shell.ini");
    EXPECT_EQ(ClientProfilePath("D:\\工具\\demo.setup.exe"), "D:\\工具\\demo.setup.ini");
    EXPECT_EQ(ClientProfilePath("C:\\x\\.hidden"), "C:\\x\\.hidden.ini");

    testing::TestDirectory directory;
    const std::string profile = directory.File("client-shell.ini");

    ClientSettings defaults = ReadClientSettings(profile);
    EXPECT_EQ(defaults.serverAddress, "http://127.0.0.1");
    EXPECT_EQ(defaults.port, "12345");
    EXPECT_EQ(defaults.password, "80706");
    EXPECT_EQ(defaults.checkTimeoutSeconds, 5);

    std::ofstream(profile, std::ios::binary)
        << "[配置]\r\n服务器地址=http://localhost\r\n端口号=2345\r\n网络传输密码=\r\n";
    ClientSettings read = ReadClientSettings(profile);
    EXPECT_EQ(read.serverAddress, "http://localhost");
    EXPECT_EQ(read.port, "2345");
    EXPECT_EQ(read.password, "80706");  // an empty value falls back

    // The check's time-out: a positive number of seconds, held at 300; anything else is 5.
    const std::pair<const char*, int> timeouts[] = {{"12", 12}, {"0", 5}, {"-3", 5},
                                                    {"abc", 5}, {"", 5},  {"100000", 300}};
    for (const auto& [text, seconds] : timeouts) {
        testing::WriteTestFile(profile, std::string("[配置]\r\n检查超时秒数=") + text + "\r\n");
        EXPECT_EQ(ReadClientSettings(profile).checkTimeoutSeconds, seconds) << text;
    }

    // The channel: a channel name, spaces dropped; a name the server could never keep is none.
    const std::pair<const char*, const char*> channels[] = {
        {"beta", "beta"}, {" beta ", "beta"}, {"", ""}, {"Beta", ""}, {"测试", ""}, {"a/b", ""}};
    for (const auto& [text, channel] : channels) {
        testing::WriteTestFile(profile, std::string("[配置]\r\n发布渠道=") + text + "\r\n");
        EXPECT_EQ(ReadClientSettings(profile).channel, channel) << text;
    }
    EXPECT_EQ(defaults.channel, "");
}

}  // namespace
}  // namespace pellmar
