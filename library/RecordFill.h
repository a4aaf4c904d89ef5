#pragma once
// How a reply becomes the caller's PellmarRecord. Portable, so that the rules are tested
// natively; the entry points of PellmarApi.cpp call it.

#include <cstddef>
#include <string>

#include "include/pellmar.h"
#include "library/RecordQuery.h"
#include "library/UpdateTrust.h"

namespace pellmar::library {

struct RecordContext {
    std::string currentVersion;
    UpdateTrust trust;
    // How much of the caller's record exists and may be written: sizeof(PellmarRecord), or the
    // size of an earlier release's record (kFirstReleaseRecordSize, kSecondReleaseRecordSize),
    // whose later fields are never touched.
    std::size_t recordSize = sizeof(PellmarRecord);
};

// The record as the first release declared it, ending at otherInformation.
inline constexpr std::size_t kFirstReleaseRecordSize = offsetof(PellmarRecord, name);
// The record as the second release declared it, ending at hasFiveFields.
inline constexpr std::size_t kSecondReleaseRecordSize = offsetof(PellmarRecord, versionIsNewer);

// Fills `record` from the outcome of a query. The texts are the reply's fields by position, as
// many as it holds (split at "□"); hasRecord and its three flags need all five, versionIsNewer
// a version and urlIsVerified a URL. PELLMAR_OK, or
// PELLMAR_ERROR_TEXT_TOO_LONG when a field is longer than its buffer: a text is never cut,
// so then every text is empty and hasRecord and the flags are 0, while answered, fieldCount and
// hasFiveFields still tell what came, and `refusal` (when given) names the field for a log.
int FillRecord(const RecordQueryResult& reply, const RecordContext& context, PellmarRecord& record,
               std::string* refusal = nullptr);

}  // namespace pellmar::library
