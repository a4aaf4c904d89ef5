// Channels and staged rollouts: which record a copy gets, how the share of a stage is drawn,
// and how saving a record starts, changes and ends a stage.

#include "server/ReleaseChannels.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shared/CheckinHeader.h"
#include "shared/ProfileFile.h"
#include "tests/support/TestDirectory.h"

namespace pellmar {
namespace {

// Each test gets a fresh directory. WriteConfig replaces config.ini in full, so cases share no
// leftover keys.
class ReleaseChannelsTest : public ::testing::Test {
  protected:
    std::string ConfigFile() const { return directory.File("config.ini"); }
    void WriteConfig(std::string_view text) { testing::WriteTestFile(ConfigFile(), text); }

    testing::TestDirectory directory;
};

// Default records sit in one section, channel records in "渠道:<name>" sections, and stages in
// "分阶段发布" sections as share, "□", replaced record. For example, with A=1.6□ and a default stage
// A=0□1.5□, a copy outside the 0 % share gets 1.5□. A stage only acts on its own channel, and 100
// %, a non-numeric share or an empty value means no stage. A "※" in the replaced record reads back
// as CRLF.
TEST_F(ReleaseChannelsTest, TheRecordACopyGets) {
    // The table's stages hold a share of 0 %, so that no row depends on where the copy is placed.
    const std::string id = "0123456789abcdef0123456789abcdef";
    // Each case writes one whole configuration, asks for application A on one channel with one
    // fixed id, and checks only the chosen record text.
    struct Case {
        const char* what;
        std::string config;
        const char* channel;
        std::string record;
    } cases[] = {
        {"the default record", "[配置]\r\nA=1.6□\r\n", "", "1.6□"},
        {"the channel's record", "[配置]\r\nA=1.6□\r\n[渠道:beta]\r\nA=1.7b□\r\n", "beta", "1.7b□"},
        {"a channel without a record of the application", "[配置]\r\nA=1.6□\r\n[渠道:beta]\r\nB=1.7b□\r\n",
         "beta", "1.6□"},
        {"a channel's emptied record", "[配置]\r\nA=1.6□\r\n[渠道:beta]\r\nA=\r\n", "beta", "1.6□"},
        {"another channel's record is not this one's", "[配置]\r\nA=1.6□\r\n[渠道:beta]\r\nA=1.7b□\r\n",
         "alpha", "1.6□"},
        {"a default record keyed like a channel is no channel's", "[配置]\r\nA=1.6□\r\nbeta=x□\r\n", "beta",
         "1.6□"},
        {"a stage of 0 %: the replaced record", "[配置]\r\nA=1.6□\r\n[分阶段发布]\r\nA=0□1.5□\r\n", "",
         "1.5□"},
        {"a channel's stage",
         "[配置]\r\nA=1.6□\r\n[渠道:beta]\r\nA=1.7b□\r\n[分阶段发布:beta]\r\nA=0□1.6b□\r\n", "beta", "1.6b□"},
        {"the default channel's stage does not hold back a channel's record",
         "[配置]\r\nA=1.6□\r\n[渠道:beta]\r\nA=1.7b□\r\n[分阶段发布]\r\nA=0□1.5□\r\n", "beta", "1.7b□"},
        {"a channel's stage does not hold back the default record",
         "[配置]\r\nA=1.6□\r\n[分阶段发布:beta]\r\nA=0□1.5□\r\n", "", "1.6□"},
        {"an ended stage", "[配置]\r\nA=1.6□\r\n[分阶段发布]\r\nA=\r\n", "", "1.6□"},
        {"a stage of 100 % written by hand is no stage", "[配置]\r\nA=1.6□\r\n[分阶段发布]\r\nA=100□1.5□\r\n",
         "", "1.6□"},
        {"a stage whose share is no number is no stage", "[配置]\r\nA=1.6□\r\n[分阶段发布]\r\nA=ten□1.5□\r\n",
         "", "1.6□"},
        {"no record: nothing to roll out (a deleted application)",
         "[配置]\r\nA=\r\n[分阶段发布]\r\nA=0□1.5□\r\n", "", ""},
        {"the replaced record keeps its line breaks", "[配置]\r\nA=1.6□\r\n[分阶段发布]\r\nA=0□1.5□a※b□\r\n",
         "", "1.5□a\r\nb□"},
    };
    for (const Case& c : cases) {
        WriteConfig(c.config);
        EXPECT_EQ(ChooseRecord(ConfigFile(), "A", c.channel, id).record, c.record) << c.what;
    }
}

// Fresh ids are drawn once, and the same ids are reused for every share.
TEST_F(ReleaseChannelsTest, AStageReachesItsShareOfRandomCopies) {
    constexpr int kCopies = 10000;
    std::vector<std::string> ids;
    for (int i = 0; i < kCopies; ++i) {
        ids.push_back(NewClientId());
    }
    for (int percent : {1, 10, 50, 90}) {
        // Copies inside the share get the new record 1.6□ and report newRecord; the rest get the
        // replaced 1.5□.
        WriteConfig("[配置]\r\nA=1.6□\r\n[分阶段发布]\r\nA=" + std::to_string(percent) + "□1.5□\r\n");
        int newRecord = 0;
        for (const std::string& id : ids) {
            newRecord += ChooseRecord(ConfigFile(), "A", "", id).newRecord ? 1 : 0;
        }
        // Within 2 percentage points: at 50 %, anything from 4800 to 5200 of the 10000 copies
        // passes.
        EXPECT_NEAR(100.0 * newRecord / kCopies, percent, 2.0) << percent << " %";
    }
}

// Asking twice must give the same answer. Raising the share from 5 % to 60 %, with both records
// unchanged, must never drop a copy already inside, so each copy keeps a fixed place and a larger
// share only adds copies.
TEST_F(ReleaseChannelsTest, ACopyKeepsItsPlaceAndOnceInStaysIn) {
    std::vector<std::string> ids;
    for (int i = 0; i < 2000; ++i) {
        ids.push_back(NewClientId());
    }
    std::set<std::string> inBefore;
    for (int percent : {5, 10, 25, 60}) {
        WriteConfig("[配置]\r\nA=1.6□\r\n[分阶段发布]\r\nA=" + std::to_string(percent) + "□1.5□\r\n");
        std::set<std::string> in;
        for (const std::string& id : ids) {
            const bool first = ChooseRecord(ConfigFile(), "A", "", id).newRecord;
            EXPECT_EQ(ChooseRecord(ConfigFile(), "A", "", id).newRecord, first) << "the next query";
            if (first) {
                in.insert(id);
            }
        }
        // Every copy placed at the previous, smaller share must still be placed at this one.
        for (const std::string& id : inBefore) {
            EXPECT_EQ(in.count(id), 1u) << id << " left the stage at " << percent << " %";
        }
        // This share's members become the reference for the next, larger share.
        inBefore = std::move(in);
    }
}

// PlacementNumber takes the replaced record as an input, so stages over different records place
// copies independently. At 10 % each, about 400 of 4000 copies land in the first and about 40 in
// both. The bound of a quarter of the first leaves room around that 40.
TEST_F(ReleaseChannelsTest, TheNextReleaseDrawsItsShareAnew) {
    // The copies of a first stage are not always the same ones: a stage that replaces another
    // record places every copy anew.
    int inBoth = 0;
    int inFirst = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::string id = NewClientId();
        // IsPlacedInStage compares a copy's placement number with the share in percent.
        const bool first = IsPlacedInStage(PlacementNumber(id, "A", "1.5□"), 10);
        const bool second = IsPlacedInStage(PlacementNumber(id, "A", "1.6□"), 10);
        inFirst += first ? 1 : 0;
        inBoth += first && second ? 1 : 0;
    }
    EXPECT_GT(inFirst, 300);
    EXPECT_LT(inBoth, inFirst / 4);
}

// Saving with a share starts or changes a stage that keeps the record in place before the stage as
// the replaced one. Saving without a share changes only the new record and leaves a running stage
// alone, and 100 % ends the stage.
TEST_F(ReleaseChannelsTest, SavingStartsChangesAndEndsAStage) {
    WriteConfig("[配置]\r\nA=1.5□\r\n");
    struct Step {
        const char* what;
        const char* channel;
        const char* record;
        std::optional<int> percent;
        std::string record_after;
        // An empty optional means no stage is running after the step.
        std::optional<RolloutStage> stage_after;
    } steps[] = {
        {"a new record to 10 %", "", "1.6□", 10, "1.6□", RolloutStage{10, "1.5□"}},
        {"the share grows", "", "1.6□", 50, "1.6□", RolloutStage{50, "1.5□"}},
        {"the new record is mended during the stage", "", "1.6.1□", std::nullopt, "1.6.1□",
         RolloutStage{50, "1.5□"}},
        {"100 % ends the stage", "", "1.6.1□", 100, "1.6.1□", std::nullopt},
        {"a plain save starts nothing", "", "1.7□", std::nullopt, "1.7□", std::nullopt},
        {"a channel's first record, staged: the others get none", "beta", "2.0b□", 20, "2.0b□",
         RolloutStage{20, ""}},
        {"a share below 0 is 0", "beta", "2.0b□", -5, "2.0b□", RolloutStage{0, ""}},
    };
    // The steps run in order against one file, each depending on the state the one before left. A
    // channel's first record has nothing to replace, so its stage holds an empty record, and a
    // negative share is clamped to 0.
    for (const Step& step : steps) {
        ASSERT_TRUE(SaveChannelRecord(ConfigFile(), "A", step.channel, step.record, step.percent))
            << step.what;
        const ChannelRecordState state = ReadChannelRecord(ConfigFile(), "A", step.channel);
        EXPECT_EQ(state.record, step.record_after) << step.what;
        EXPECT_EQ(state.stage, step.stage_after) << step.what;
    }
    // The channel's saves left the default channel's record alone.
    EXPECT_EQ(ReadConfigItem("A", ConfigFile()), "1.7□");
}

}  // namespace
}  // namespace pellmar
