// The settings the library writes into the updater's image: what is written is read back byte
// for byte, and a block never filled or damaged gives no settings at all.

#include "shared/UpdaterSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace pellmar {
namespace {

TEST(UpdaterSettingsTest, WhatIsWrittenIsReadBack) {
    const UpdaterSettings cases[] = {
        {"MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE", "http://updates.example.com", "12345", "80706", "测试软件"},
        // Separators, digits and zero bytes inside a value are its own bytes.
        {"", "http://h", "1", std::string("12:3\0x", 6), "a:b"},
        {},
    };
    for (const UpdaterSettings& settings : cases) {
        std::string block = EncodeUpdaterSettings(settings);
        block.resize(kUpdaterSettingsBlockSize - kUpdaterSettingsMarkerSize, '\0');
        EXPECT_EQ(DecodeUpdaterSettings(block), settings) << settings.serverAddress;
    }
}

TEST(UpdaterSettingsTest, AnUnfilledOrDamagedBlockHoldsNoSettings) {
    const std::string whole = EncodeUpdaterSettings({"key", "http://h", "12345", "pw", "app"});
    const std::string cases[] = {
        std::string(kUpdaterSettingsBlockSize - kUpdaterSettingsMarkerSize, '\0'),
        whole.substr(0, whole.size() - 1),  // the last value cut short
        "3:key8:http://h",                  // fields missing
        "99999:key",                        // a length beyond the block
        "x:key",
    };
    for (const std::string& content : cases) {
        EXPECT_FALSE(DecodeUpdaterSettings(content)) << content;
    }
}

}  // namespace
}  // namespace pellmar
