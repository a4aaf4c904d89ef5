#pragma once
// Channels and staged rollouts: which record a query is answered with.
//
// Where they are kept, in the server's configuration file beside the section "配置" (which keeps
// the default channel's records under the applications' names, as ever):
//   - a channel's records: section "渠道:NAME" (ChannelSection), one item per application, key
//     the application's name, value the record's text form like in "配置";
//   - a staged rollout of a channel's record: section "分阶段发布" for the default channel,
//     "分阶段发布:NAME" for a channel (StageSection); key the application's name, value the
//     percentage, "□" and the text form of the record the new one replaces (StageText).
// Each channel and each kind lives in a section of its own, so no channel's record can ever
// collide with a setting, with the default record or with another channel's record; channel
// names are lower-case words (IsChannelName), so a section is never shared through the
// profile's case-blind comparison.
//
// Answering: a copy that names a channel gets that channel's record when one is saved for its
// application, the default channel's otherwise. When the record chosen has a stage below 100 %,
// the copy gets the new record if it is placed among the stage's share, and the replaced record
// otherwise. A copy is placed by its client id, or, without one, by its address: a number from 0
// to 9999 taken from SHA-256 of that key, the application's name and the replaced record, so the
// same copy keeps its place from query to query and a copy once in stays in as the share grows;
// the next stage (another replaced record) draws its share anew. Forced updates are records like
// any other and roll out the same way.

#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

// "渠道:NAME"; for the empty name (the default channel) the section "配置".
std::string ChannelSection(std::string_view channel);
// "分阶段发布" for the default channel, "分阶段发布:NAME" for a channel.
std::string StageSection(std::string_view channel);

// A stage of a rollout: the share of copies (0 to 99) that get the new record, and the record
// they would get otherwise.
struct RolloutStage {
    int percent = 0;
    std::string previousRecord;

    bool operator==(const RolloutStage&) const = default;
};
inline constexpr int kWholeRollout = 100;

// "10□" and the previous record's text.
std::string StageText(const RolloutStage& stage);
// The stage a stored value describes; nullopt for the empty value (no stage), for a percentage
// that is not a whole number from 0 to 99, and for a value without "□".
std::optional<RolloutStage> ParseStageText(std::string_view text);

// Where a copy stands in the stages of `application` that replace `previousRecord`: 0 to 9999;
// -1 when the hash could not be made (the copy then gets the replaced record).
int PlacementNumber(std::string_view placementKey, std::string_view application,
                    std::string_view previousRecord);
// Whether the copy at `placement` is among the first `percent` percent.
bool IsPlacedInStage(int placement, int percent);

// The record a query is answered with, and how it was chosen (for the check-ins and the tests).
struct ChosenRecord {
    std::string record;
    std::string channel;    // the channel whose record it is; empty: the default one
    bool staged = false;    // a stage below 100 % was in force
    bool newRecord = true;  // false: the replaced record of the stage
};

// The record of `application` (its record key, the catalogue name) for a copy asking for
// `channel` (empty: the default) and placed by `placementKey`, read from `configFile`.
ChosenRecord ChooseRecord(std::string_view configFile, std::string_view application, std::string_view channel,
                          std::string_view placementKey);

// The state of one channel's record of an application, as the window and pellmar-tool show it.
struct ChannelRecordState {
    std::string record;                 // the record's text; empty when none is saved
    std::optional<RolloutStage> stage;  // a stage in force
};
ChannelRecordState ReadChannelRecord(std::string_view configFile, std::string_view application,
                                     std::string_view channel);

// Saves `record` (a text form) as the channel's record of `application` with a rollout of
// `percent` (nullopt: the stage in force, if any, goes on with the new record):
//   - percent 100 ends a stage: the record goes to every copy;
//   - percent below 100 without a stage in force starts one, replacing the record saved until
//     now (the empty record when there was none: the copies outside the share get no update);
//   - percent below 100 with a stage in force changes its share and keeps the replaced record.
// Takes the profile lock around the whole change. False when a write failed.
bool SaveChannelRecord(std::string_view configFile, std::string_view application, std::string_view channel,
                       std::string_view record, std::optional<int> percent);

// Empties every channel's record and every stage of `application` (the keys stay, as the
// deletion of an application keeps the key of its default record), so that an application deleted
// and registered anew starts without them. Takes the profile lock. False when a write failed.
bool ForgetReleaseRecords(std::string_view configFile, std::string_view application);

}  // namespace pellmar
