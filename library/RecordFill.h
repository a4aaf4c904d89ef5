#pragma once
// How a reply becomes the caller's PellmarRecord. Portable, so that the rules are tested
// natively; the entry points of PellmarApi.cpp call it.

#include <string>
#include <vector>

#include "client/RecordQuery.h"
#include "client/UpdateTrust.h"
#include "include/pellmar.h"

namespace pellmar::library {

struct RecordContext {
    std::string currentVersion;
    UpdateTrust trust;
    // The caller's record has the fields added after the first release (name, fieldCount,
    // hasFiveFields); otherwise nothing after otherInformation is written.
    bool laterRecordFields = false;
};

// Fills `record` from the outcome of a query. The texts are the reply's fields by position, as
// many as it holds (split at "□"); hasRecord and the flags need all five. PELLMAR_OK, or
// PELLMAR_ERROR_TEXT_TOO_LONG when a field is longer than its buffer: a text is never cut,
// so then every text is empty and hasRecord and the flags are 0, while answered, fieldCount and
// hasFiveFields still tell what came, and `refusal` (when given) names the field for a log.
int FillRecord(const RecordQueryResult& reply, const RecordContext& context, PellmarRecord& record,
               std::string* refusal = nullptr);

// A filled record's texts by position, as many as the reply held but at most five: what the
// sample program's manual update decides on. Needs the later record fields.
std::vector<std::string> RecordFields(const PellmarRecord& record);

}  // namespace pellmar::library
