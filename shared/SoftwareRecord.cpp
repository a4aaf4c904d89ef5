/*
 * Converts a SoftwareRecord to and from its separator-joined text and tests its forced flag.
 * RecordText appends each of the five fields followed by FieldSeparator(), while ParseRecord
 * splits with SplitText and takes the first five pieces by position, dropping any after them.
 */
#include "shared/SoftwareRecord.h"

#include <vector>

#include "shared/Text.h"

namespace pellmar {

std::string RecordText(const SoftwareRecord& record) {
    std::string_view separator = FieldSeparator();
    std::string text;
    // Reserves the exact length: the five fields plus one separator after each.
    text.reserve(record.name.size() + record.version.size() + record.forcedFlag.size() +
                 record.updateUrl.size() + record.otherInformation.size() + 5 * separator.size());
    for (const std::string* field :
         {&record.name, &record.version, &record.forcedFlag, &record.updateUrl, &record.otherInformation}) {
        text += *field;
        text += separator;
    }
    return text;
}

std::optional<SoftwareRecord> ParseRecord(std::string_view text) {
    std::vector<std::string> pieces = SplitText(text, FieldSeparator());
    if (pieces.size() < 5) {
        return std::nullopt;
    }
    SoftwareRecord record;
    record.name = std::move(pieces[0]);
    record.version = std::move(pieces[1]);
    record.forcedFlag = std::move(pieces[2]);
    record.updateUrl = std::move(pieces[3]);
    record.otherInformation = std::move(pieces[4]);
    return record;
}

bool IsForcedFlag(std::string_view flag) {
    // "1" reads as 1, above the tolerance, so it is forced; "0" is not.
    return ReadNumber(flag) > kVersionTolerance;
}

}  // namespace pellmar
