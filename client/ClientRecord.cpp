#include "client/ClientRecord.h"

#include "shared/Cipher.h"

namespace pellmar {
namespace {

// Cipher texts made once with the default key. Their words:
//   title  "软件手动更新"
//   text   "发现软件的新版本，是否现在下载并安装？"
// A change of the default key's source text needs them made anew.
constexpr char kManualTitle[] = "U2FsdGVkX19hLdIPJCuofLvC55y1cAttXVazcooFulWXsQ==";
constexpr char kManualText[] =
    "U2FsdGVkX1+VuSp53j8nNUFVjwpC/lXqshF7AwhZP4w9xRdlcMrAkYepdZlQmBIYHhwBhuY9RqGhV5TICVMdB4n4+j9cayaQFg==";

}  // namespace

std::string RecordLinesText(const PellmarRecord& record) {
    const struct {
        const char* caption;
        const char* field;
    } lines[] = {
        {"软件名称：", record.name},
        {"软件更新版本：", record.version},
        {"软件强制更新：", record.forcedFlag},
        {"软件更新地址：", record.updateUrl},
        {"软件其它信息：", record.otherInformation},
    };
    std::string text;
    if (!record.hasFiveFields) {
        return text;
    }
    for (const auto& line : lines) {
        text.append(line.caption).append(line.field).append("\r\n\r\n");
    }
    return text;
}

ManualUpdateStep DecideManualUpdate(const PellmarRecord& record) {
    // Without a version nothing was learnt from the server (no connection, time-out, empty or
    // undecipherable reply): saying the software is up to date would be a guess.
    if (record.fieldCount < 2) {
        return ManualUpdateStep::kNoRecord;
    }
    if (!record.versionIsNewer) {
        return ManualUpdateStep::kAlreadyLatest;
    }
    if (record.fieldCount < 4 || record.forcedFlag[0] == '\0' || record.updateUrl[0] == '\0') {
        return ManualUpdateStep::kNothing;
    }
    return record.urlIsVerified ? ManualUpdateStep::kAsk : ManualUpdateStep::kNotVerified;
}

QuestionText ManualUpdateQuestion() {
    return {RunCipher(kManualTitle), RunCipher(kManualText)};
}

}  // namespace pellmar
