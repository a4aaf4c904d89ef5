/*
 * Runs pellmar-tool's administration commands on a server run folder through a ServerEngine whose
 * listener never listens. RunAdminCommand loads the startup texts and the catalogue, then hands
 * one shared AdminContext to the handler named by the command. Each handler turns its argument
 * text into GBK with ArgumentText, calls the engine, and passes the engine's EditOutcome through
 * ExitCodeOf and Report, which yield a message and an exit code. set takes the profile lock before
 * it reads the stored record, so the fields it keeps and the ones it writes belong to one change.
 */
#include "tools/pellmar-tool/AdminCommands.h"

#include <string>
#include <string_view>

#include "server/ReleaseChannels.h"
#include "server/ServerEngine.h"
#include "shared/CheckinHeader.h"
#include "shared/Files.h"
#include "shared/ProfileFile.h"
#include "shared/SoftwareRecord.h"
#include "shared/Text.h"
#include "tools/pellmar-tool/CommandArguments.h"
#include "tools/pellmar-tool/ConsoleText.h"

namespace pellmar::tool {

namespace {

// These are exit codes 1 and 2 from the header; the named codes for engine outcomes start at 10.
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// The engine of a command has nobody to listen to.
class NoListener : public Listener {
  public:
    void SetEventSink(ListenerEvents*) override {}
    // The port is kept only so that Port returns what the engine set; nothing is ever bound.
    void SetPort(long long port) override { port_ = port; }
    void RetryListening() override {}
    ListenFailure LastListenFailure() const override { return {}; }
    long long Port() const override { return port_; }
    // The listener reports no listening, no sends and no connections, so the engine sees an idle
    // server.
    bool IsListening() const override { return false; }
    bool Send(std::string_view, std::string_view) override { return false; }
    void Close(std::string_view) override {}
    std::size_t ConnectionCount() const override { return 0; }
    void SetConnectionsPerAddress(std::size_t) override {}

  private:
    long long port_ = 0;
};

// What one command has at hand: the parsed arguments, the engine on the run folder, output
// in the console's text.
struct AdminContext {
    CommandArguments arguments;
    // This refers to the engine built on RunAdminCommand's stack, so the context must not outlive
    // that call.
    ServerEngine& engine;
    // This is true when --raw was given; it is passed to ConsoleText for every line printed.
    bool raw = false;

    void Print(std::string_view gbk) const { WriteOut(ConsoleText(gbk, raw) + "\n"); }
};

// kNoNameToSave and kEmptyName both map to 10. The final return covers a value outside the listed
// enumerators.
int ExitCodeOf(EditOutcome outcome) {
    switch (outcome) {
        case EditOutcome::kSaved:
        case EditOutcome::kAdded:
        case EditOutcome::kDeleted:
            return 0;
        case EditOutcome::kNoNameToSave:
        case EditOutcome::kEmptyName:
            return kAdminEmptyName;
        case EditOutcome::kNameExists:
            return kAdminNameExists;
        case EditOutcome::kNameUnstorable:
            return kAdminUnstorable;
        case EditOutcome::kCatalogueFull:
            return kAdminCatalogueFull;
        case EditOutcome::kNoSuchRow:
            return kAdminNoSuchName;
        case EditOutcome::kNotSaved:
            return kFailure;
    }
    return kFailure;
}

// The outcome's tip as a message: on standard output for a success, as an error otherwise.
int Report(const AdminContext& context, EditOutcome outcome) {
    const int code = ExitCodeOf(outcome);
    std::string tip = TipText(outcome);
    // An empty tip is replaced by a fixed no-such-software message, so every outcome prints a
    // line.
    if (tip.empty()) {
        tip = "没有这个软件。";
    }
    if (code == 0) {
        context.Print(tip);
    } else {
        PrintError(tip);
    }
    return code;
}

// The one operand of a command that takes a name, as GBK; nullopt after a message.
std::optional<std::string> NameOperand(const AdminContext& context) {
    // Zero operands and two or more operands are refused alike.
    if (context.arguments.operands.size() != 1) {
        PrintError("this command needs exactly one application name");
        return std::nullopt;
    }
    std::optional<std::string> name = ArgumentText(context.arguments.operands[0]);
    // The nullopt goes back to the caller after the message, and the caller returns kUsageError.
    if (!name) {
        PrintError("the name holds a character that GBK lacks");
    }
    return name;
}

// The channel a command names with --channel (GBK); the empty text for the default channel, and
// nullopt after a message when the name breaks the channel rules.
std::optional<std::string> ChannelOption(const AdminContext& context) {
    std::optional<std::string> channel = context.arguments.Value("--channel");
    // A missing --channel and an empty one both mean the default channel, given as the empty text.
    // nullopt is kept for an invalid name.
    if (!channel || channel->empty()) {
        return std::string();
    }
    if (!IsChannelName(*channel)) {
        PrintError("a channel name is 1 to 32 lower-case ASCII letters, digits, \"-\", \"_\" or \".\": " +
                   *channel);
        return std::nullopt;
    }
    // The name is returned as given, with no ArgumentText conversion.
    return channel;
}

int ListCommand(AdminContext& context) {
    if (!context.arguments.operands.empty()) {
        PrintError("list takes no operand");
        return kUsageError;
    }
    const Catalogue& catalogue = context.engine.Applications();
    // Catalogue rows are numbered from 1 to Count inclusive. FindApplication uses 0 for "not
    // found", as the checks in ShowCommand and DeleteCommand rely on.
    for (int row = 1; row <= catalogue.Count(); ++row) {
        context.Print(catalogue.NameAt(row));
    }
    return 0;
}

int ShowCommand(AdminContext& context) {
    std::optional<std::string> name = NameOperand(context);
    if (!name) {
        return kUsageError;
    }
    std::optional<std::string> channel = ChannelOption(context);
    if (!channel) {
        return kUsageError;
    }
    // A record is shown even for a name missing from the catalogue; the name line is marked
    // instead of refused.
    const bool catalogued = context.engine.Applications().FindApplication(*name) != 0;
    const ServerEngine::ReleaseBoxes release = context.engine.ShowReleaseRecord(*channel, *name);
    const RecordBoxes& boxes = release.boxes;
    context.Print("name: " + *name + (catalogued ? "" : " (not in the catalogue)"));
    if (!channel->empty()) {
        context.Print("channel: " + *channel);
    }
    context.Print("version: " + boxes.version);
    context.Print("forced: " + boxes.forcedFlag);
    context.Print("url: " + boxes.updateUrl);
    context.Print("information: " + boxes.otherInformation);
    // rolloutPercent is printed only when it holds a value.
    if (release.rolloutPercent) {
        context.Print("rollout: " + std::to_string(*release.rolloutPercent) +
                      " % of the copies get it, the others the record it replaces");
    }
    return 0;
}

// A field given on the command line replaces the box's text. Line ends of the information
// become CR LF, the line break of records.
bool TakeField(const AdminContext& context, std::string_view option, std::string& box) {
    std::optional<std::string> given = context.arguments.Value(option);
    if (!given) {
        // An option that is absent leaves the box as stored and counts as success.
        return true;
    }
    std::optional<std::string> text = ArgumentText(*given);
    if (!text) {
        PrintError(std::string(option) + " holds a character that GBK lacks");
        return false;
    }
    // Example: "a\r\nb\nc" first becomes "a\nb\nc" and then "a\r\nb\r\nc". Folding CR LF first
    // keeps an existing CR LF from turning into CR CR LF.
    box = ReplaceText(ReplaceText(*text, "\r\n", "\n"), "\n", "\r\n");
    return true;
}

int SetCommand(AdminContext& context) {
    std::optional<std::string> name = NameOperand(context);
    if (!name) {
        return kUsageError;
    }
    std::optional<std::string> channel = ChannelOption(context);
    if (!channel) {
        return kUsageError;
    }
    std::optional<int> rollout;
    if (std::optional<std::string> percent = context.arguments.Value("--rollout")) {
        const std::optional<std::uint64_t> value = ParseDecimalDigits(*percent);
        // Only plain decimal digits up to kWholeRollout pass: "50" gives 50, while "101", "-5" and
        // "" are refused.
        if (!value || *value > static_cast<std::uint64_t>(kWholeRollout)) {
            PrintError("--rollout takes a whole percentage from 0 to 100: " + *percent);
            return kUsageError;
        }
        rollout = static_cast<int>(*value);
    }
    // Fields not given keep what is stored: the read and the write are one change.
    ProfileLock lock(context.engine.Paths().configFilePath);
    // The lock lives until the function returns, so it covers the read, the save and the re-read
    // after it.
    if (!lock.Held()) {
        PrintError("cannot lock the configuration file");
        return kFailure;
    }
    // The stored record supplies every field not given on the command line.
    RecordBoxes boxes = context.engine.ShowReleaseRecord(*channel, *name).boxes;
    SoftwareRecord record{*name, boxes.version, boxes.forcedFlag, boxes.updateUrl, boxes.otherInformation};
    // The calls stop at the first field that fails, so later options are not converted.
    if (!TakeField(context, "--version", record.version) ||
        !TakeField(context, "--forced", record.forcedFlag) ||
        !TakeField(context, "--url", record.updateUrl) ||
        !TakeField(context, "--info", record.otherInformation)) {
        return kUsageError;
    }
    // A version or flag that the installed copies would read otherwise than the author meant
    // (a version "1.2.3-beta", a flag "yes" that reads as 0) is refused before anything is
    // stored. Only the fields given are checked: a record stored earlier stays servable.
    if (context.arguments.Value("--version") && !IsWellFormedVersion(record.version)) {
        PrintError(
            "--version must be digits with dots, such as 1.8 or 1.2.10 (two or more dots compare part "
            "by part as whole numbers; with one dot the version is read as a decimal number, so 1.10 "
            "is older than 1.9)");
        return kAdminBadVersion;
    }
    if (context.arguments.Value("--forced") && !IsWellFormedForcedFlag(record.forcedFlag)) {
        PrintError("--forced must be 1 (offered at start-up) or 0 (offered by the program's own button)");
        return kAdminBadForcedFlag;
    }
    // Report prints the tip and gives the code; a non-zero code skips both follow-up notes.
    const int code = Report(context, context.engine.SaveReleaseRecord(*channel, record, rollout));
    // A save succeeds for a name outside the catalogue, so the user is told about it.
    if (code == 0 && context.engine.Applications().FindApplication(*name) == 0) {
        context.Print("(" + *name + " is not in the catalogue; its first query adds it)");
    }
    if (code == 0) {
        // The record is read again so that the stage actually in force is shown. With --rollout
        // 100 no stage is left, so the stage is nullopt and "every copy gets it" is printed.
        const std::optional<int> stage = context.engine.ShowReleaseRecord(*channel, *name).rolloutPercent;
        if (stage) {
            context.Print("rollout: " + std::to_string(*stage) +
                          " % of the copies get it, the others the record it replaces");
        } else if (rollout) {
            // This prints only when --rollout was given; a set without it and without a stage
            // prints nothing here.
            context.Print("rollout: every copy gets it");
        }
    }
    return code;
}

int AddCommand(AdminContext& context) {
    std::optional<std::string> name = NameOperand(context);
    if (!name) {
        return kUsageError;
    }
    return Report(context, context.engine.AddApplication(*name));
}

int DeleteCommand(AdminContext& context) {
    std::optional<std::string> name = NameOperand(context);
    if (!name) {
        return kUsageError;
    }
    // DeleteApplication takes a row, so the name is looked up first. Row 0 gives kNoSuchRow
    // without calling the engine.
    const int row = context.engine.Applications().FindApplication(*name);
    return Report(context, row == 0 ? EditOutcome::kNoSuchRow : context.engine.DeleteApplication(row));
}

// port and password: without an operand the stored text is shown, with one it is stored as the
// window's box stores it.
int SettingCommand(AdminContext& context, bool isPort) {
    const std::vector<std::string>& operands = context.arguments.operands;
    // More than one operand is refused before anything is read or stored.
    if (operands.size() > 1) {
        PrintError("give at most one value");
        return kUsageError;
    }
    if (operands.empty()) {
        // With no operand the stored text is only shown; nothing is applied.
        StartupTexts texts = context.engine.ReadStartupTexts();
        context.Print(isPort ? texts.portText : texts.passwordText);
        return 0;
    }
    std::optional<std::string> value = ArgumentText(operands[0]);
    if (!value) {
        PrintError("the value holds a character that GBK lacks");
        return kUsageError;
    }
    if (isPort) {
        context.engine.ApplyPortText(*value);
    } else {
        context.engine.ApplyPasswordText(*value);
    }
    // The value is read back from the configuration file after applying it, so the printed text is
    // what was stored, which can differ from what was typed.
    const std::string stored =
        ReadConfigItem(isPort ? kPortKey : kPasswordKey, context.engine.Paths().configFilePath);
    context.Print(std::string(isPort ? "port: " : "password: ") + stored +
                  " (the running server takes it at its next start)");
    return 0;
}

}  // namespace

// This must list the same names RunAdminCommand handles. Any other name reaching RunAdminCommand
// ends in SettingCommand as password.
bool IsAdminCommand(const char* command) {
    const std::string_view name = command;
    return name == "list" || name == "show" || name == "set" || name == "add" || name == "delete" ||
           name == "port" || name == "password";
}

int RunAdminCommand(const char* command, int argc, char** argv) {
    const std::string_view name = command;
    // Only set and show take value options besides --dir; for example, "list --version 1" is an
    // unknown-option error.
    std::set<std::string, std::less<>> valueOptions = {"--dir"};
    if (name == "set") {
        valueOptions.insert({"--version", "--forced", "--url", "--info", "--channel", "--rollout"});
    }
    if (name == "show") {
        valueOptions.insert("--channel");
    }
    std::optional<CommandArguments> arguments = ParseCommandArguments(argc, argv, valueOptions, {"--raw"});
    if (!arguments) {
        return kUsageError;
    }
    std::optional<std::string> directory = arguments->Value("--dir");
    if (directory) {
        // A --dir that cannot be turned into GBK is used as given.
        directory = ArgumentText(*directory).value_or(*directory);
    }
    if (!directory || directory->empty()) {
        PrintError("--dir DIR names the server's run folder");
        return kUsageError;
    }
    if (!PathExists(*directory)) {
        PrintError("no such directory: " + *directory);
        return kFailure;
    }

    NoListener listener;
    // The trailing separator is stripped before ServerPaths derives the file paths from the
    // folder.
    ServerEngine engine(ServerPaths::ForRunDirectory(WithoutTrailingSeparator(*directory)), listener);
    // As the server starts, without applying anything: the login-record folder, then the rows.
    engine.ReadStartupTexts();
    // The catalogue must be loaded before any handler calls Applications().
    engine.LoadCatalogue();
    AdminContext context{*std::move(arguments), engine, false};
    // raw is set after the aggregate is built, because arguments has been moved into the context
    // by then.
    context.raw = context.arguments.Flag("--raw");

    if (name == "list") {
        return ListCommand(context);
    }
    if (name == "show") {
        return ShowCommand(context);
    }
    if (name == "set") {
        return SetCommand(context);
    }
    if (name == "add") {
        return AddCommand(context);
    }
    if (name == "delete") {
        return DeleteCommand(context);
    }
    // Only port and password remain at this point; isPort selects which one.
    return SettingCommand(context, name == "port");
}

}  // namespace pellmar::tool
