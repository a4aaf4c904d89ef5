/*
 * Asks the program's server for its application record and judges whether that record announces
 * the updater's address. AskServerForRecord passes on the deciphered reply. JudgeServerAnswer
 * parses it and compares the record's update address, formatted by UpdaterUrlArgument, with the
 * address the updater received.
 */
#include "updater/ServerCheck.h"

#include "library/RecordQuery.h"
#include "library/UpdaterHandOff.h"
#include "shared/SoftwareRecord.h"

namespace pellmar {

ServerAnswer JudgeServerAnswer(const std::optional<std::string>& plainReply, std::string_view updateUrl) {
    if (!plainReply) {
        return ServerAnswer::kNoAnswer;
    }
    const std::optional<SoftwareRecord> record = ParseRecord(*plainReply);
    // A reply that does not parse counts as "not announced", not as "no answer".
    if (!record || record->updateUrl.empty()) {
        return ServerAnswer::kNotAnnounced;
    }
    return UpdaterUrlArgument(record->updateUrl) == updateUrl ? ServerAnswer::kAnnounced
                                                              : ServerAnswer::kNotAnnounced;
}

std::optional<std::string> AskServerForRecord(const UpdaterSettings& settings) {
    const RecordQueryResult result = QueryRecord(ServerUrl(settings.serverAddress, settings.port),
                                                 settings.applicationName, settings.password);
    // No answer becomes nullopt, which JudgeServerAnswer turns into kNoAnswer.
    if (!result.answered) {
        return std::nullopt;
    }
    return result.plainReply;
}

}  // namespace pellmar
