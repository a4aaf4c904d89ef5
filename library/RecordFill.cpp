/*
 * Turns a deciphered reply into the caller's PellmarRecord, writing no further than the size the
 * caller's release declared. The reply is split into fields by position. Every text is checked
 * against its buffer before any is copied, so a refused record keeps the cleared, empty texts.
 * Flags are set only when enough fields arrived to back them.
 */
#include "library/RecordFill.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "shared/SoftwareRecord.h"
#include "shared/Text.h"

namespace pellmar::library {
namespace {

// Copies a text that fits (checked before) with its terminating zero. An absent field is the
// empty view, whose data may be null, which memcpy must never be given.
template <std::size_t size>
void CopyText(char (&buffer)[size], std::string_view text) {
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = '\0';
}

}  // namespace

int FillRecord(const RecordQueryResult& reply, const RecordContext& context, PellmarRecord& record,
               std::string* refusal) {
    const bool secondReleaseFields = context.recordSize >= kSecondReleaseRecordSize;
    const bool thirdReleaseFields = context.recordSize >= sizeof(PellmarRecord);
    // Clears only the caller's part: with the first release's size, nothing from name onward is
    // written. This clearing is also what leaves every text empty when a field is refused below.
    std::memset(&record, 0, std::min(context.recordSize, sizeof(PellmarRecord)));
    record.answered = reply.answered ? 1 : 0;

    const std::vector<std::string> fields = SplitText(reply.plainReply, FieldSeparator());
    if (secondReleaseFields) {
        record.fieldCount = static_cast<int>(fields.size());
        // The sample program's display rule: the reply with "□" as "||", split at "||".
        const std::string displayText = ReplaceText(reply.plainReply, FieldSeparator(), "||");
        // The two counts differ only when a field itself holds "||": a name "a||b" with four other
        // fields gives fieldCount 5 but hasFiveFields 0.
        record.hasFiveFields = SplitText(displayText, "||").size() == 5 ? 1 : 0;
    }
    // Missing trailing fields read as empty views, so a short reply still fills the texts it has.
    const auto field = [&fields](std::size_t index) {
        return index < fields.size() ? std::string_view(fields[index]) : std::string_view();
    };
    // Each text with its terminating zero must fit its buffer.
    const struct {
        const char* name;
        std::string_view text;
        std::size_t room;
    } texts[] = {
        {"name", secondReleaseFields ? field(0) : std::string_view(), sizeof record.name},
        {"version", field(1), sizeof record.version},
        {"forcedFlag", field(2), sizeof record.forcedFlag},
        {"updateUrl", field(3), sizeof record.updateUrl},
        {"otherInformation", field(4), sizeof record.otherInformation},
    };
    for (const auto& text : texts) {
        // The terminating zero takes one byte: a buffer of 16 holds at most 15 characters, and a
        // 16-character field is refused.
        if (text.text.size() >= text.room) {
            if (refusal) {
                *refusal = std::string("the record's ") + text.name + " of " +
                           std::to_string(text.text.size()) + " bytes does not fit the caller's " +
                           std::to_string(text.room - 1) + " bytes";
            }
            return PELLMAR_ERROR_TEXT_TOO_LONG;
        }
    }
    if (secondReleaseFields) {
        CopyText(record.name, field(0));
    }
    CopyText(record.version, field(1));
    CopyText(record.forcedFlag, field(2));
    CopyText(record.updateUrl, field(3));
    CopyText(record.otherInformation, field(4));
    // Computed apart from hasRecord: with the third release's record, a reply of only name and
    // version still sets versionIsNewer when the version is newer, while hasRecord stays 0.
    const bool newer = fields.size() >= 2 && IsNewerVersion(field(1), context.currentVersion);
    const bool verified = fields.size() >= 4 && MayOfferUpdate(context.trust, field(1), field(3));
    if (fields.size() >= 5) {
        record.hasRecord = 1;
        record.isNewer = newer ? 1 : 0;
        record.isForced = IsForcedFlag(field(2)) ? 1 : 0;
        record.isVerified = verified ? 1 : 0;
    }
    if (thirdReleaseFields) {
        record.versionIsNewer = newer ? 1 : 0;
        record.urlIsVerified = verified ? 1 : 0;
    }
    return PELLMAR_OK;
}

}  // namespace pellmar::library
