// Every Windows program of the build carries its icon, an application manifest with the entries
// the programs rely on, and version information with the texts the build was given.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "shared/UpdaterSettings.h"
#include "tests/resources/PeResources.h"

namespace pellmar::test {
namespace {

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string ProgramPath(const char* relativePath) {
    return std::string(PELLMAR_WINDOWS_BUILD_DIR) + "/" + relativePath;
}

// "1.5" as the four numbers of a version resource.
std::array<std::uint16_t, 4> VersionNumbers(std::string_view text) {
    std::array<std::uint16_t, 4> numbers{};
    std::size_t part = 0;
    for (char c : text) {
        if (c == '.') {
            if (++part == numbers.size()) {
                break;
            }
        } else if (c >= '0' && c <= '9') {
            numbers[part] = static_cast<std::uint16_t>(numbers[part] * 10 + (c - '0'));
        }
    }
    return numbers;
}

std::u16string Ascii16(std::string_view text) {
    return {text.begin(), text.end()};
}

struct Program {
    const char* path;
    const char* fileName;
    std::u16string description;
    std::u16string productName;
    std::string version;
};

const Program kPrograms[] = {
    {"server/update-server.exe", "update-server.exe", SERVER_DESCRIPTION_TEXT, PRODUCT_NAME_TEXT,
     PROJECT_VERSION_TEXT},
    {"updater/Pellmar.exe", "Pellmar.exe", UPDATER_DESCRIPTION_TEXT, PRODUCT_NAME_TEXT, PROJECT_VERSION_TEXT},
    {"client/client-shell.exe", "client-shell.exe", CLIENT_DESCRIPTION_TEXT, CLIENT_PRODUCT_NAME_TEXT,
     CLIENT_VERSION_TEXT},
    // The client built at another version: its version information follows its version setting.
    {"client/client-shell-1.6.exe", "client-shell-1.6.exe", CLIENT_DESCRIPTION_TEXT, CLIENT_PRODUCT_NAME_TEXT,
     "1.6"},
};

void PrintTo(const Program& program, std::ostream* out) {
    *out << program.path;
}

class ProgramResourcesTest : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramResourcesTest, CarriesTheManifestThatTheProgramsRelyOn) {
    const std::string image = ReadWholeFile(ProgramPath(GetParam().path));
    ASSERT_FALSE(image.empty()) << GetParam().path;
    const auto manifest = FindResource(image, kManifestType, 1);
    ASSERT_TRUE(manifest) << "no manifest with identifier 1";
    const std::string text(*manifest);
    EXPECT_NE(text.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"), std::string::npos);
    EXPECT_NE(text.find(R"(level="asInvoker")"), std::string::npos);
    EXPECT_NE(text.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << "Windows 10 entry";
    EXPECT_NE(text.find("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"), std::string::npos) << "Windows 7 entry";
    // Per-monitor DPI awareness: the windows scale their layouts themselves.
    EXPECT_NE(
        text.find(
            "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm</dpiAware>"),
        std::string::npos);
    EXPECT_NE(text.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                        "PerMonitorV2, PerMonitor</dpiAwareness>"),
              std::string::npos);
    // A UTF-8 process code page would change how every GBK text of the programs is read.
    EXPECT_EQ(text.find("activeCodePage"), std::string::npos);
}

TEST_P(ProgramResourcesTest, CarriesItsIcon) {
    const std::string image = ReadWholeFile(ProgramPath(GetParam().path));
    const auto group = FindResource(image, kIconGroupType, 1);
    ASSERT_TRUE(group);
    // A group header (reserved 0, type 1, count) and one 14-byte entry per image.
    ASSERT_GE(group->size(), 6u);
    const std::size_t count = static_cast<unsigned char>((*group)[4]);
    EXPECT_GE(count, 2u);
    EXPECT_EQ(group->size(), 6 + 14 * count);
}

TEST_P(ProgramResourcesTest, CarriesVersionInformationFromTheBuildSettings) {
    const Program& program = GetParam();
    const std::string image = ReadWholeFile(ProgramPath(program.path));
    const auto resource = FindResource(image, kVersionType, 1);
    ASSERT_TRUE(resource);
    const auto version = ReadVersionResource(*resource);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->fileVersion, VersionNumbers(program.version));
    EXPECT_EQ(version->productVersion, VersionNumbers(program.version));
    EXPECT_EQ(version->tableKey, u"080404b0");
    const std::pair<std::u16string, std::u16string> expected[] = {
        {u"FileVersion", Ascii16(program.version)}, {u"ProductVersion", Ascii16(program.version)},
        {u"FileDescription", program.description},  {u"ProductName", program.productName},
        {u"CompanyName", COMPANY_NAME_TEXT},        {u"OriginalFilename", Ascii16(program.fileName)},
    };
    for (const auto& [name, value] : expected) {
        const auto found = version->strings.find(name);
        ASSERT_NE(found, version->strings.end()) << std::string(name.begin(), name.end());
        EXPECT_EQ(found->second, value) << std::string(name.begin(), name.end());
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, ProgramResourcesTest, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             std::string name = info.param.fileName;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// The library fills the settings block of the updater it carries only when the image holds its
// marker exactly once, followed by the block's zero bytes: a second copy of the marker (the
// text of the search, linked into the updater by mistake) would leave every written updater
// without its key and server.
TEST(UpdaterImageTest, HoldsOneEmptySettingsBlock) {
    const std::string image = ReadWholeFile(ProgramPath("updater/Pellmar.exe"));
    const std::string marker(kUpdaterSettingsMarker);
    const std::size_t block = image.find(marker);
    ASSERT_NE(block, std::string::npos);
    EXPECT_EQ(image.find(marker, block + 1), std::string::npos) << "the marker is in the image twice";
    ASSERT_GE(image.size() - block, kUpdaterSettingsBlockSize);
    EXPECT_EQ(image.substr(block + marker.size(), kUpdaterSettingsBlockSize - marker.size()),
              std::string(kUpdaterSettingsBlockSize - marker.size(), '\0'));
}

// The reader never reads past what it is given: a program file cut anywhere, or a version
// resource whose lengths point past its end, gives nothing.
TEST(PeResourcesTest, DamagedInputGivesNothing) {
    const std::string image = ReadWholeFile(ProgramPath("updater/Pellmar.exe"));
    const auto manifest = FindResource(image, kManifestType, 1);
    ASSERT_TRUE(manifest);
    const std::size_t manifestEnd =
        static_cast<std::size_t>(manifest->data() - image.data()) + manifest->size();
    for (std::size_t length : {std::size_t{0}, std::size_t{2}, std::size_t{0x40}, std::size_t{0x100},
                               std::size_t{0x400}, manifestEnd - 1}) {
        EXPECT_FALSE(FindResource(std::string_view(image).substr(0, length), kManifestType, 1)) << length;
    }
    EXPECT_FALSE(FindResource(image, kManifestType, 2)) << "an identifier the file lacks";

    const auto resource = FindResource(image, kVersionType, 1);
    ASSERT_TRUE(resource);
    std::string version(*resource);
    ASSERT_TRUE(ReadVersionResource(version));
    EXPECT_FALSE(ReadVersionResource(std::string_view(version).substr(0, version.size() / 2)));
    version[0] = static_cast<char>(0xFF);  // the total length now points past the end
    version[1] = static_cast<char>(0xFF);
    EXPECT_FALSE(ReadVersionResource(version));
}

}  // namespace
}  // namespace pellmar::test
