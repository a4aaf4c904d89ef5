#pragma once
// An updater that knows no key of the author's cannot check a signature, and it believes its
// caller no more for that: it asks the program's server itself, with the settings the library
// wrote into its image (shared/UpdaterSettings.h), and downloads only the address that the
// server announces for the application now.

#include <optional>
#include <string>
#include <string_view>

#include "shared/UpdaterSettings.h"

namespace pellmar {

enum class ServerAnswer {
    kAnnounced,     // the server's record names this very address
    kNotAnnounced,  // it names another one, none, or holds no record
    kNoAnswer,      // the server could not be asked or sent nothing back
};

// The verdict on the server's deciphered reply (nullopt: none came) for the address the updater
// was given, which the library passed on as UpdaterUrlArgument made it.
ServerAnswer JudgeServerAnswer(const std::optional<std::string>& plainReply, std::string_view updateUrl);

// Asks the server that `settings` name for the record of its application; the deciphered reply,
// nullopt when none came.
std::optional<std::string> AskServerForRecord(const UpdaterSettings& settings);

}  // namespace pellmar
