/*
 * Builds, stores and checks the record that lets a partial download be continued. Of takes the
 * validator and length from the first response, preferring a strong ETag over a Last-Modified
 * date, and ContradictedBy and ConfirmedBy compare a later response's validator of the same kind
 * with it. The record lives as "key=value" lines in the partial file's path plus ".info". It is
 * read back line by line and removed together with the partial file.
 */
#include "updater/ResumeRecord.h"

#include "shared/Files.h"
#include "shared/HttpClient.h"
#include "shared/Text.h"

namespace pellmar {
namespace {

constexpr std::string_view kLengthKey = "length=";
constexpr std::string_view kTagKey = "etag=";
constexpr std::string_view kDateKey = "last-modified=";

// A weak tag ("W/...") says two versions are only equivalent, not byte for byte the same: it
// cannot make a range safe.
bool IsStrongTag(std::string_view tag) {
    return !tag.empty() && tag.substr(0, 2) != "W/";
}

// The response's validator of the record's kind; nullopt when it has none.
std::optional<std::string> ValidatorOfKind(const DownloadResponse& response, bool tag) {
    // The record's kind picks the field, so an ETag is never compared with a date.
    return tag ? response.entityTag : response.lastModified;
}

}  // namespace

ResumeRecord ResumeRecord::Of(const DownloadResponse& response) {
    ResumeRecord record;
    // A weak or empty ETag falls through to the date. With neither, validator stays empty and
    // validatorIsTag stays false.
    if (response.entityTag && IsStrongTag(*response.entityTag)) {
        record.validator = *response.entityTag;
        record.validatorIsTag = true;
    } else if (response.lastModified && !response.lastModified->empty()) {
        record.validator = *response.lastModified;
    }
    record.completeLength = response.contentLength;
    return record;
}

bool ResumeRecord::ContradictedBy(const DownloadResponse& response) const {
    const std::optional<std::string> other = ValidatorOfKind(response, validatorIsTag);
    // An empty validator, or a response without the same kind, yields false here and in
    // ConfirmedBy alike: only a present value that differs contradicts.
    return !validator.empty() && other && *other != validator;
}

bool ResumeRecord::ConfirmedBy(const DownloadResponse& response) const {
    const std::optional<std::string> other = ValidatorOfKind(response, validatorIsTag);
    return !validator.empty() && other && *other == validator;
}

std::string ResumeRecordPath(std::string_view partialPath) {
    return std::string(partialPath) + ".info";
}

std::optional<ResumeRecord> ReadResumeRecord(std::string_view partialPath) {
    const std::optional<std::string> text = ReadWholeFile(ResumeRecordPath(partialPath));
    if (!text) {
        return std::nullopt;
    }
    ResumeRecord record;
    for (std::string_view line : SplitHeaderLines(*text)) {
        if (line.substr(0, kLengthKey.size()) == kLengthKey) {
            // Digits that do not parse make the whole record unreadable, not merely one without a
            // length. Unknown lines are skipped, and a later validator line overrides an earlier
            // one.
            record.completeLength = ParseDecimalDigits(line.substr(kLengthKey.size()));
            if (!record.completeLength) {
                return std::nullopt;
            }
        } else if (line.substr(0, kTagKey.size()) == kTagKey) {
            record.validator = line.substr(kTagKey.size());
            record.validatorIsTag = true;
        } else if (line.substr(0, kDateKey.size()) == kDateKey) {
            record.validator = line.substr(kDateKey.size());
            record.validatorIsTag = false;
        }
    }
    return record;
}

bool WriteResumeRecord(std::string_view partialPath, const ResumeRecord& record) {
    std::string text;
    // Each line ends in "\r\n", e.g. "length=1048576\r\n" then "etag=..." or "last-modified=...".
    // With no length and no validator the file is written empty.
    if (record.completeLength) {
        text.append(kLengthKey).append(std::to_string(*record.completeLength)).append("\r\n");
    }
    if (!record.validator.empty()) {
        text.append(record.validatorIsTag ? kTagKey : kDateKey).append(record.validator).append("\r\n");
    }
    return ReplaceFileContent(ResumeRecordPath(partialPath), text);
}

void RemoveResumeRecord(std::string_view partialPath) {
    RemoveFile(ResumeRecordPath(partialPath));
}

}  // namespace pellmar
