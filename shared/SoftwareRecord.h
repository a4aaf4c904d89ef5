#pragma once
// The update record of one application and its text form
// name□version□forced flag□update URL□other information□ (nothing escaped).

#include <optional>
#include <string>
#include <string_view>

#include "shared/VersionOrder.h"

namespace pellmar {

struct SoftwareRecord {
    std::string name;
    std::string version;
    std::string forcedFlag;
    std::string updateUrl;
    std::string otherInformation;
};

// Every field followed by "□".
std::string RecordText(const SoftwareRecord& record);

// The record's fields by position (split at "□" by the splitting rule); nullopt when there are
// fewer than five pieces. Pieces after the fifth are ignored.
std::optional<SoftwareRecord> ParseRecord(std::string_view text);

// A forced flag counts when the number read from it is greater than 1e-7.
bool IsForcedFlag(std::string_view flag);

// True for the two flags an author may publish: "1" (forced) and "0".
inline bool IsWellFormedForcedFlag(std::string_view flag) {
    return flag == "0" || flag == "1";
}

}  // namespace pellmar
