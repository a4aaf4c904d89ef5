#pragma once
// What a partial download must remember to be continued safely: which version of the file its
// bytes came from (the server's validator) and how long that file is. Kept in a small text file
// beside the partial file, so that a later run never joins the start of one file to the rest of
// another.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updater/DownloadTransport.h"

namespace pellmar {

struct ResumeRecord {
    // The validator of the first response: its strong ETag, else its Last-Modified date; empty
    // when it had neither. Sent as If-Range when the download is continued.
    std::string validator;
    // True when `validator` is an ETag, false for a Last-Modified date.
    bool validatorIsTag = false;
    // The complete length of the file, when the first response announced it.
    std::optional<std::uint64_t> completeLength;

    // The record of a response that starts a download from its first byte.
    static ResumeRecord Of(const DownloadResponse& response);
    // True when `response` names a different version of the file: it carries a validator of the
    // same kind that differs from this one.
    bool ContradictedBy(const DownloadResponse& response) const;
    // True when `response` carries exactly this validator.
    bool ConfirmedBy(const DownloadResponse& response) const;
};

// The record's file for a partial file: its path and ".info".
std::string ResumeRecordPath(std::string_view partialPath);

// The record kept for `partialPath`; nullopt when there is none or it cannot be read.
std::optional<ResumeRecord> ReadResumeRecord(std::string_view partialPath);

// Writes the record atomically; false when it cannot be written.
bool WriteResumeRecord(std::string_view partialPath, const ResumeRecord& record);

// Removes the record of `partialPath`, if any.
void RemoveResumeRecord(std::string_view partialPath);

}  // namespace pellmar
