/*
 * Runs the query command. It parses its options, converts the name and password to GBK and
 * completes the address and port. It builds a check-in header only when one is asked for, sends
 * one query through QueryRecord and prints the deciphered reply. The exit code then tells apart no
 * reply (3), a reply that is no record (4) and a record (0); usage errors give 2.
 */
#include "tools/pellmar-tool/QueryCommand.h"

#include "library/RecordQuery.h"
#include "shared/CheckinHeader.h"
#include "shared/SoftwareRecord.h"
#include "shared/UpdateQuery.h"
#include "tools/pellmar-tool/CommandArguments.h"
#include "tools/pellmar-tool/ConsoleText.h"

namespace pellmar::tool {

namespace {
constexpr int kUsageError = 2;
constexpr char kDefaultAddress[] = "127.0.0.1";
}  // namespace

int RunQueryCommand(int argc, char** argv) {
    std::optional<CommandArguments> arguments = ParseCommandArguments(
        argc, argv, {"--address", "--port", "--password", "--version", "--channel", "--client-id"},
        {"--raw"});
    if (!arguments) {
        return kUsageError;
    }
    if (arguments->operands.size() != 1) {
        PrintError("query needs exactly one application name");
        return kUsageError;
    }
    // The name and password go out as GBK; the default password passes through the same conversion
    // as a given one.
    std::optional<std::string> name = ArgumentText(arguments->operands[0]);
    std::optional<std::string> password =
        ArgumentText(arguments->Value("--password").value_or(kDefaultNetworkPassword));
    if (!name || !password) {
        PrintError("the name or the password holds a character that GBK lacks");
        return kUsageError;
    }
    std::string address = arguments->Value("--address").value_or(kDefaultAddress);
    if (address.find("://") == std::string::npos) {
        address = "http://" + address;
    }
    const std::string port = arguments->Value("--port").value_or(std::to_string(kDefaultServerPort));

    // A check-in only when one of its fields is asked for: the bare query stays the one that
    // tests a server exactly as the first clients asked.
    std::optional<ClientCheckin> checkin;
    if (arguments->Value("--version") || arguments->Value("--channel") || arguments->Value("--client-id")) {
        // Only the version is converted to GBK, and one holding a character GBK lacks is sent as
        // the empty text; channel and client id are taken as given and checked below, and the last
        // two fields stay empty.
        checkin = ClientCheckin{ArgumentText(arguments->Value("--version").value_or("")).value_or(""),
                                arguments->Value("--client-id").value_or(""),
                                arguments->Value("--channel").value_or(""), "", ""};
        // An empty channel or client id passes; a non-empty one must match its form, for example a
        // client id of 32 lower-case hexadecimal digits.
        if (!checkin->channel.empty() && !IsChannelName(checkin->channel)) {
            PrintError("a channel name is 1 to 32 lower-case ASCII letters, digits, \"-\", \"_\" or \".\"");
            return kUsageError;
        }
        if (!checkin->clientId.empty() && !IsClientId(checkin->clientId)) {
            PrintError("a client id is 32 lower-case hexadecimal digits");
            return kUsageError;
        }
    }
    RecordQueryResult result = QueryRecord(ServerUrl(address, port), *name, *password,
                                           kDefaultQueryTimeoutMilliseconds, checkin ? &*checkin : nullptr);
    // No reply is reported before anything is printed, so exit 3 leaves standard output empty.
    if (!result.answered) {
        PrintError("no reply from " + ServerUrl(address, port) +
                   " (not reachable, or it closed the connection without a reply: another password, "
                   "or a name it refuses)");
        return kQueryNoReply;
    }
    // The reply is printed before it is parsed, so a reply that is no record can still be seen; an
    // empty reply prints just a newline.
    if (!WriteOut(ConsoleText(result.plainReply, arguments->Flag("--raw")) + "\n")) {
        PrintError("cannot write standard output");
        return 1;
    }
    // An empty reply is reported as no saved record, while a non-empty one that ParseRecord
    // refuses is reported as a reply that does not decipher to a record.
    if (!ParseRecord(result.plainReply)) {
        PrintError(result.plainReply.empty() ? "the server has no saved record for this name"
                                             : "the reply is no record (another password?)");
        return kQueryNoRecord;
    }
    return 0;
}

}  // namespace pellmar::tool
