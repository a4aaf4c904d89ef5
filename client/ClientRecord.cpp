#include "client/ClientRecord.h"

#include "shared/SoftwareRecord.h"
#include "shared/Text.h"

namespace pellmar {

std::vector<std::string> SplitDisplayFields(std::string_view recordDisplayText) {
    return SplitText(recordDisplayText, "||");
}

std::string RecordLinesText(const std::vector<std::string>& fields) {
    static constexpr const char* kCaptions[] = {"软件名称：", "软件更新版本：", "软件强制更新：",
                                                "软件更新地址：", "软件其它信息："};
    std::string text;
    if (fields.size() != 5) {
        return text;
    }
    for (std::size_t i = 0; i < 5; ++i) {
        text.append(kCaptions[i]).append(fields[i]).append("\r\n\r\n");
    }
    return text;
}

ManualUpdateStep DecideManualUpdate(const std::vector<std::string>& fields, std::string_view currentVersion) {
    // Without a version nothing was learnt from the server (no connection, time-out, empty or
    // undecipherable reply): saying the software is up to date would be a guess.
    if (fields.size() < 2) {
        return ManualUpdateStep::kNoRecord;
    }
    if (!IsNewerVersion(fields[1], currentVersion)) {
        return ManualUpdateStep::kAlreadyLatest;
    }
    if (fields.size() < 4 || fields[2].empty() || fields[3].empty()) {
        return ManualUpdateStep::kNothing;
    }
    return ManualUpdateStep::kAsk;
}

}  // namespace pellmar
