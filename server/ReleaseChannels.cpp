/*
 * Reads and writes the per-channel records of applications and their staged rollouts in a
 * profile-style configuration file. A channel's record lives in its channel section, and the empty
 * channel uses kConfigSection. A rollout stage lives in a matching stage section as the percent,
 * the field separator and the previous record. ChooseRecord hashes a client's placement key into
 * one of 10000 places: a stage of p percent gives the new record to places below p times 100 and
 * the previous record to the rest. SaveChannelRecord and ForgetReleaseRecords hold ProfileLock
 * across their reads and writes.
 */
#include "server/ReleaseChannels.h"

#include <vector>

#include "shared/Files.h"
#include "shared/ProfileFile.h"
#include "shared/SystemCrypto.h"
#include "shared/Text.h"

namespace pellmar {

namespace {

constexpr char kChannelSectionPrefix[] = "渠道:";
constexpr char kStageSectionName[] = "分阶段发布";
// The number of places a client can land in, so each percent of a stage covers 100 places.
constexpr int kPlacements = 10000;

}  // namespace

std::string ChannelSection(std::string_view channel) {
    if (channel.empty()) {
        return kConfigSection;
    }
    return kChannelSectionPrefix + std::string(channel);
}

// With no channel, the stage section is the bare stage name; otherwise it is the name, ":" and the
// channel. These are the shapes ForgetReleaseRecords looks for.
std::string StageSection(std::string_view channel) {
    if (channel.empty()) {
        return kStageSectionName;
    }
    return kStageSectionName + std::string(":") + std::string(channel);
}

std::string StageText(const RolloutStage& stage) {
    return std::to_string(stage.percent) + std::string(FieldSeparator()) + stage.previousRecord;
}

// Text with no separator, or a percent that is not plain digits or is not below kWholeRollout,
// gives no stage. The previous record is everything after the first separator and may be empty.
std::optional<RolloutStage> ParseStageText(std::string_view text) {
    const std::optional<std::size_t> separator = FindText(text, FieldSeparator());
    if (!separator) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> percent = ParseDecimalDigits(text.substr(0, *separator));
    if (!percent || *percent >= static_cast<std::uint64_t>(kWholeRollout)) {
        return std::nullopt;
    }
    RolloutStage stage;
    stage.percent = static_cast<int>(*percent);
    stage.previousRecord.assign(text.substr(*separator + FieldSeparator().size()));
    return stage;
}

int PlacementNumber(std::string_view placementKey, std::string_view application,
                    std::string_view previousRecord) {
    // Each part is preceded by its length, so that no two different triples hash the same text.
    std::string text;
    // For ("ab", "c", "") the hashed text is "2:ab1:c0:", while ("ab1", "c", "") gives
    // "3:ab11:c0:".
    for (std::string_view part : {placementKey, application, previousRecord}) {
        text += std::to_string(part.size());
        text += ':';
        text += part;
    }
    const std::optional<Sha256Digest> digest = Sha256Of(text);
    // A failed hash gives -1, which IsPlacedInStage never places, so that client gets the previous
    // record.
    if (!digest) {
        return -1;
    }
    // The first eight digest bytes are read big-endian, then reduced to 0 to 9999.
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | (*digest)[static_cast<std::size_t>(i)];
    }
    return static_cast<int>(value % kPlacements);
}

bool IsPlacedInStage(int placement, int percent) {
    // For example, percent 25 admits places 0 to 2499, a quarter of the range, and percent 0
    // admits none.
    return placement >= 0 && placement < percent * (kPlacements / 100);
}

ChannelRecordState ReadChannelRecord(std::string_view configFile, std::string_view application,
                                     std::string_view channel) {
    ChannelRecordState state;
    state.record = ReadConfigItem(application, configFile, ChannelSection(channel));
    state.stage = ParseStageText(ReadConfigItem(application, configFile, StageSection(channel)));
    return state;
}

ChosenRecord ChooseRecord(std::string_view configFile, std::string_view application, std::string_view channel,
                          std::string_view placementKey) {
    ChosenRecord chosen;
    // A channel with no record of its own falls back to the default record. The channel is then
    // cleared, so the default stage section applies rather than the channel's.
    if (!channel.empty()) {
        chosen.record = ReadConfigItem(application, configFile, ChannelSection(channel));
        chosen.channel.assign(channel);
    }
    if (chosen.record.empty()) {
        chosen.record = ReadConfigItem(application, configFile);
        chosen.channel.clear();
    }
    // Without a record there is nothing to roll out (an application deleted and registered
    // anew must not get the record of a stage that began before).
    if (chosen.record.empty()) {
        return chosen;
    }
    const std::optional<RolloutStage> stage =
        ParseStageText(ReadConfigItem(application, configFile, StageSection(chosen.channel)));
    if (!stage) {
        return chosen;
    }
    chosen.staged = true;
    // Placed clients keep the current record; the rest get the stage's previous record, with
    // newRecord set false.
    if (!IsPlacedInStage(PlacementNumber(placementKey, application, stage->previousRecord), stage->percent)) {
        chosen.record = stage->previousRecord;
        chosen.newRecord = false;
    }
    return chosen;
}

bool SaveChannelRecord(std::string_view configFile, std::string_view application, std::string_view channel,
                       std::string_view record, std::optional<int> percent) {
    // The lock spans reading the old state and both writes below.
    ProfileLock lock(configFile);
    const std::string section = ChannelSection(channel);
    const ChannelRecordState before = ReadChannelRecord(configFile, application, channel);
    std::optional<RolloutStage> stage = before.stage;
    // No percent keeps the stage as it was, and kWholeRollout or more ends it. An existing stage
    // changes only its percent and keeps its previous record; otherwise a new stage holds back the
    // record being replaced. Negative percents become 0. For example, record "A" saved as "B" at
    // 10 writes the stage "10", separator, "A", and then "B".
    if (percent) {
        if (*percent >= kWholeRollout) {
            stage.reset();
        } else if (stage) {
            stage->percent = *percent < 0 ? 0 : *percent;
        } else {
            stage = RolloutStage{*percent < 0 ? 0 : *percent, before.record};
        }
    }
    // The stage is written first: the other way round, a new record would for a moment go to
    // every copy before its stage holds it back.
    const std::string stageValue = stage ? StageText(*stage) : std::string();
    // The stage is written only when its text changes; an ended stage is written as the empty
    // value.
    if (stageValue != (before.stage ? StageText(*before.stage) : std::string()) &&
        !WriteConfigItem(application, stageValue, configFile, StageSection(channel))) {
        return false;
    }
    return WriteConfigItem(application, record, configFile, section);
}

bool ForgetReleaseRecords(std::string_view configFile, std::string_view application) {
    ProfileLock lock(configFile);
    const std::optional<std::string> content = ReadWholeFile(configFile);
    if (!content) {
        // A missing file means nothing to forget, which counts as success.
        return true;
    }
    // The sections of channels and stages, as their header lines name them.
    std::vector<std::string> sections;
    std::size_t start = 0;
    // Walks the file line by line. A header is a trimmed line that starts with "[" and contains
    // "]", and its name is the text between them.
    while (start < content->size()) {
        std::size_t end = content->find('\n', start);
        if (end == std::string::npos) {
            end = content->size();
        }
        const std::string_view line = TrimWhere(std::string_view(*content).substr(start, end - start),
                                                [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
        start = end + 1;
        const std::size_t close = line.find(']');
        if (line.empty() || line.front() != '[' || close == std::string_view::npos) {
            continue;
        }
        const std::string_view name = line.substr(1, close - 1);
        if (name.starts_with(kChannelSectionPrefix) || name == kStageSectionName ||
            name.starts_with(std::string(kStageSectionName) + ":")) {
            sections.emplace_back(name);
        }
    }
    bool forgotten = true;
    for (const std::string& section : sections) {
        // Only sections where the application has a non-empty value are written. Each write runs
        // before `&& forgotten`, so a failure does not stop the remaining sections but makes the
        // result false.
        if (!FindProfileValue(*content, section, application).value_or(std::string()).empty()) {
            forgotten = WriteConfigItem(application, "", configFile, section) && forgotten;
        }
    }
    return forgotten;
}

}  // namespace pellmar
