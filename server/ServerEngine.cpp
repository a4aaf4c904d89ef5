/*
 * Gives the update server its behaviour without a window: run-folder paths, settings read from and
 * written to the configuration file, tip texts for the window, the query handler and record
 * editing. Start-up runs in order: ReadStartupTexts, then ApplyPortText and ApplyPasswordText,
 * then LoadCatalogue (StartHeadless does all of it), and optionally StartCheckinRecording. Each
 * query then reads `password_`, `selfRegistration_` and `checkins_`, which those steps set. The
 * handler resolves the query's name through `catalogue_`, picks a record with ChooseRecord,
 * replies, and then writes the row's login line and a check-in. The editing methods write default
 * records directly and channel records through SaveChannelRecord.
 */
#include "server/ServerEngine.h"

#include <ctime>

#include "server/ReleaseChannels.h"
#include "server/SqliteCheckins.h"
#include "shared/CheckinHeader.h"
#include "shared/Files.h"
#include "shared/ProfileFile.h"
#include "shared/Text.h"

namespace pellmar {

// Only the login-record directory keeps a trailing separator, as ServerPaths promises; the failure
// log's name is joined as it stands, while the other names go through FileSystemName.
ServerPaths ServerPaths::ForRunDirectory(std::string_view runDirectory) {
    ServerPaths paths;
    paths.runDirectory.assign(runDirectory);
    paths.configFilePath = JoinPath(runDirectory, FileSystemName(std::string(kServerConfigName) + ".ini"));
    paths.loginRecordDirectory = JoinPath(runDirectory, FileSystemName(kLoginRecordDirectoryName));
    paths.loginRecordDirectory += kPathSeparator;
    paths.failureLogPath = JoinPath(runDirectory, "update-server.log");
    paths.checkinDatabasePath = JoinPath(runDirectory, FileSystemName(kCheckinDatabaseName));
    return paths;
}

// Spaces are removed before reading, so " 80 80" gives 8080.
long long PortFromText(std::string_view portText) {
    return ReadInteger(RemoveSpaces(portText));
}

// kNone and kOther share the general text, which names the failed function and its code; every
// case ends with the note that the server tries again.
std::string ListenTipText(long long port, const ListenFailure& failure) {
    const std::string portText = std::to_string(port);
    std::string reason;
    switch (failure.problem) {
        case ListenProblem::kInUse:
            reason = "端口号" + portText + "已被其他程序占用";
            break;
        case ListenProblem::kNotPermitted:
            reason = "没有使用端口号" + portText + "的权限";
            break;
        case ListenProblem::kOutOfRange:
            reason = "端口号" + portText + "不在1到65535之间";
            break;
        case ListenProblem::kNone:
        case ListenProblem::kOther:
            reason = "端口号" + portText + "无法监听（" + std::string(failure.function) + "错误" +
                     std::to_string(failure.code) + "）";
            break;
    }
    return "服务器无法监听：" + reason + "。\r\n每隔几秒自动重试。";
}

// kNoSuchRow gives the empty text, which means no tip; the return after the switch covers a value
// outside the enumerators.
std::string TipText(EditOutcome outcome) {
    switch (outcome) {
        case EditOutcome::kSaved:
            return "软件设置已经保存。";
        case EditOutcome::kNoNameToSave:
            return "先选择要设置的软件。";
        case EditOutcome::kAdded:
            return "软件添加成功。";
        case EditOutcome::kEmptyName:
            return "软件名称不能为空。";
        case EditOutcome::kNameExists:
            return "软件名称已经存在。";
        case EditOutcome::kNameUnstorable:
            return "软件名称含有不能保存的字符。";
        case EditOutcome::kCatalogueFull:
            return "软件数量已达上限。";
        case EditOutcome::kNotSaved:
            return "软件设置保存失败。";
        case EditOutcome::kDeleted:
            return "软件删除成功。";
        case EditOutcome::kNoSuchRow:
            return {};
    }
    return {};
}

// `loginRecords_` is declared before `catalogue_`, so it is already built when the catalogue
// receives it. An empty clock falls back to CurrentLocalTime.
ServerEngine::ServerEngine(ServerPaths paths, Listener& listener, Clock clock)
    : paths_(std::move(paths)),
      listener_(listener),
      clock_(clock ? std::move(clock) : Clock(CurrentLocalTime)),
      loginRecords_(paths_.loginRecordDirectory),
      catalogue_(paths_.configFilePath, loginRecords_) {
    // The destructor clears this registration, so the listener never calls an engine that is gone.
    listener_.SetEventSink(this);
}

ServerEngine::~ServerEngine() {
    listener_.SetEventSink(nullptr);
}

// A failure to create the directory is not checked; the later login writes report their own
// failures.
StartupTexts ServerEngine::ReadStartupTexts() {
    if (!PathExists(paths_.loginRecordDirectory)) {
        CreateOneDirectory(paths_.loginRecordDirectory);
    }
    StartupTexts texts;
    texts.portText = ReadConfigItem(kPortKey, paths_.configFilePath, kConfigSection, kDefaultServerPortText);
    texts.passwordText =
        ReadConfigItem(kPasswordKey, paths_.configFilePath, kConfigSection, kDefaultNetworkPassword);
    return texts;
}

void ServerEngine::LoadCatalogue() {
    // Only "0" (after spaces are removed) turns self-registration off; a missing key leaves it on.
    selfRegistration_ = RemoveSpaces(ReadConfigItem(kSelfRegistrationKey, paths_.configFilePath)) != "0";
    const long long perAddress =
        ReadInteger(RemoveSpaces(ReadConfigItem(kConnectionsPerAddressKey, paths_.configFilePath)));
    // Any value below 1, including a missing or unreadable one that reads as 0, gives
    // kDefaultConnectionsPerAddress (64); "3" allows three connections.
    listener_.SetConnectionsPerAddress(
        static_cast<std::size_t>(perAddress >= 1 ? perAddress : kDefaultConnectionsPerAddress));
    catalogue_.Load();
}

void ServerEngine::StartHeadless(std::optional<long long> portOverride) {
    StartupTexts texts = ReadStartupTexts();
    // With an override the port is never stored, because ApplyPortText is skipped.
    if (portOverride) {
        listener_.SetPort(*portOverride);
    } else {
        ApplyPortText(texts.portText);
    }
    ApplyPasswordText(texts.passwordText);
    LoadCatalogue();
}

bool ServerEngine::StartCheckinRecording() {
    // Turning recording off also drops a queue that is already running.
    if (RemoveSpaces(ReadConfigItem(kCheckinsKey, paths_.configFilePath)) == "0") {
        checkins_.reset();
        return false;
    }
    std::string failure;
    std::unique_ptr<SqliteCheckinRecorder> recorder =
        SqliteCheckinRecorder::Open(paths_.checkinDatabasePath, failure);
    // When the database cannot be opened, `checkins_` is left as it was and the reason goes to the
    // failure sink, if one is set.
    if (!recorder) {
        if (failureSink_) {
            failureSink_("check-ins not recorded: " + failure);
        }
        return false;
    }
    RecordCheckinsTo(std::move(recorder));
    return true;
}

void ServerEngine::RecordCheckinsTo(std::unique_ptr<CheckinRecorder> recorder, CheckinQueueLimits limits) {
    // The old queue is destroyed before the new one is built, so only one queue ever exists.
    checkins_.reset();
    if (recorder) {
        checkins_ = std::make_unique<CheckinQueue>(std::move(recorder), limits);
    }
}

void ServerEngine::ReportWriteFailure(std::string_view what) {
    if (failureSink_) {
        failureSink_(std::string(what) + " not stored: " + LastFileFailure());
    }
}

bool ServerEngine::StoreConfigItem(std::string_view key, std::string_view value, std::string_view what) {
    if (WriteConfigItem(key, value, paths_.configFilePath)) {
        return true;
    }
    ReportWriteFailure(what);
    return false;
}

void ServerEngine::ApplyPortText(std::string_view boxText) {
    const std::string portText = RemoveSpaces(boxText);
    // The text is stored even when it names no usable port; "8 080" sets port 8080 and stores
    // "8080".
    listener_.SetPort(PortFromText(portText));
    StoreConfigItem(kPortKey, portText, "the port");
}

void ServerEngine::ApplyPasswordText(std::string_view boxText) {
    password_ = RemoveSpaces(boxText);
    StoreConfigItem(kPasswordKey, password_, "the network transfer password");
}

void ServerEngine::SendReplyAndClose(std::string_view client, std::string_view reply) {
    if (!reply.empty()) {
        listener_.Send(client, reply);
    }
    listener_.Close(client);
}

void ServerEngine::HandleQuery(const ReceivedData& data) {
    // Copies: the event's texts must stay valid while the listener forgets the connection.
    const std::string client = data.client;
    const std::string name = ReadQueryName(data.bytes, password_);
    // A settings key must never be answered as a record name, or the reply would expose a setting
    // such as the password.
    if (name.empty() || Catalogue::NamesASetting(name)) {
        SendReplyAndClose(client, {});
        return;
    }
    int row = catalogue_.FindRecordOwner(name);
    // The catalogue is searched again only when Refresh reports a change, so a known name costs
    // one lookup.
    if (row == 0 && catalogue_.Refresh()) {
        // Another program (the administration commands) may have added the name.
        row = catalogue_.FindRecordOwner(name);
    }
    // Refusals other than a failed write leave `row` at 0 silently; the name is then answered only
    // when a record is already saved under it.
    if (row == 0 && selfRegistration_) {
        AppendRefusal refusal = AppendRefusal::kNone;
        row = catalogue_.AppendApplication(name, &refusal);
        if (refusal == AppendRefusal::kWriteFailed) {
            ReportWriteFailure("a new application (the catalogue)");
        }
    }
    // What the copy tells about itself; a query without a readable check-in is answered as
    // every query was before the header existed: the default channel, placed by its address.
    const std::optional<ClientCheckin> checkin = ReadCheckinHeader(data.bytes, password_);
    // A known row answers by the catalogue's own spelling of the name, so channel and stage
    // sections are read under that key.
    const std::string recordKey = row != 0 ? catalogue_.NameAt(row) : name;
    // A non-empty client id keeps a copy's placement across addresses; without one, the address
    // string from AddressClient is the key.
    const std::string placementKey =
        checkin && !checkin->clientId.empty() ? checkin->clientId : AddressClient(client);
    const ChosenRecord chosen = ChooseRecord(paths_.configFilePath, recordKey,
                                             checkin ? std::string_view(checkin->channel) : "", placementKey);
    if (row == 0 && chosen.record.empty()) {
        // A name the catalogue does not take leaves no trace, like a query without a name.
        SendReplyAndClose(client, {});
        return;
    }
    // The handle is taken now: the row may move while the reply is sent.
    const int handle = row != 0 ? catalogue_.Row(row).loginRecordHandle : 0;
    SendReplyAndClose(client, BuildUpdateReply(chosen.record, password_));
    // A handle of 0 or less writes no login line; the timestamp comes from `clock_` after the
    // connection is closed.
    if (handle > 0 && !loginRecords_.WriteLoginRecord(handle, LoginRecordLine(clock_(), client))) {
        ReportWriteFailure("a login record");
    }
    if (checkins_) {
        QueueCheckin(recordKey, client, checkin, chosen.record);
    }
}

void ServerEngine::QueueCheckin(const std::string& application, const std::string& client,
                                const std::optional<ClientCheckin>& checkin, std::string_view record) {
    // The check-in time is wall-clock seconds from std::time, not `clock_`, so a test clock does
    // not affect it.
    Checkin row;
    row.time = static_cast<long long>(std::time(nullptr));
    row.application = application;
    if (checkin) {
        row.client = checkin->clientId;
        row.version = checkin->version;
        row.channel = checkin->channel;
        row.windowsVersion = checkin->windowsVersion;
        row.architecture = checkin->architecture;
    }
    // An empty client id, or a query without a header, is recorded under the address string, the
    // same key that placement uses.
    if (row.client.empty()) {
        row.client = AddressClient(client);
    }
    // `servedVersion` stays empty when the chosen record does not parse, for example the empty
    // replaced record of a new stage.
    if (std::optional<SoftwareRecord> served = ParseRecord(record)) {
        row.servedVersion = std::move(served->version);
    }
    checkins_->Add(std::move(row));
    if (failureSink_) {
        // Failures from earlier batches are drained after every Add, so each one is reported once.
        for (const std::string& line : checkins_->TakeFailures()) {
            failureSink_(line);
        }
    }
}

RecordBoxes ServerEngine::ShowSelectedRecord(std::string_view name) const {
    RecordBoxes boxes;
    // Reads the default record stored under the name; a record that does not parse leaves all four
    // boxes empty.
    if (std::optional<SoftwareRecord> record = ParseRecord(ReadConfigItem(name, paths_.configFilePath))) {
        boxes.version = std::move(record->version);
        boxes.forcedFlag = std::move(record->forcedFlag);
        boxes.updateUrl = std::move(record->updateUrl);
        boxes.otherInformation = std::move(record->otherInformation);
    }
    return boxes;
}

EditOutcome ServerEngine::SaveRecord(const SoftwareRecord& boxes) {
    if (boxes.name.empty()) {
        return EditOutcome::kNoNameToSave;
    }
    // A name that would break the file's lines, or whose key is not its own, is never used as a
    // key: it could overwrite a setting or another record.
    if (!Catalogue::IsStorableName(boxes.name) || !Catalogue::HasOwnRecordKey(boxes.name)) {
        return EditOutcome::kNameUnstorable;
    }
    return StoreConfigItem(boxes.name, RecordText(boxes), "a record") ? EditOutcome::kSaved
                                                                      : EditOutcome::kNotSaved;
}

ServerEngine::ReleaseBoxes ServerEngine::ShowReleaseRecord(std::string_view channel,
                                                           std::string_view name) const {
    ReleaseBoxes release;
    const ChannelRecordState state = ReadChannelRecord(paths_.configFilePath, name, channel);
    if (std::optional<SoftwareRecord> record = ParseRecord(state.record)) {
        release.boxes.version = std::move(record->version);
        release.boxes.forcedFlag = std::move(record->forcedFlag);
        release.boxes.updateUrl = std::move(record->updateUrl);
        release.boxes.otherInformation = std::move(record->otherInformation);
    }
    // `rolloutPercent` is set only while a stage below 100 is in force; otherwise it stays
    // nullopt.
    if (state.stage) {
        release.rolloutPercent = state.stage->percent;
    }
    return release;
}

EditOutcome ServerEngine::SaveReleaseRecord(std::string_view channel, const SoftwareRecord& boxes,
                                            std::optional<int> rolloutPercent) {
    // The default channel without a share writes straight to the record key through SaveRecord;
    // every other case goes through SaveChannelRecord under the profile lock.
    if (channel.empty() && !rolloutPercent) {
        return SaveRecord(boxes);
    }
    if (boxes.name.empty()) {
        return EditOutcome::kNoNameToSave;
    }
    // The channel name is checked before the section is built from it, so an odd channel name
    // cannot reach another section.
    if ((!channel.empty() && !IsChannelName(channel)) || !Catalogue::IsStorableName(boxes.name) ||
        !Catalogue::HasOwnRecordKey(boxes.name)) {
        return EditOutcome::kNameUnstorable;
    }
    if (!SaveChannelRecord(paths_.configFilePath, boxes.name, channel, RecordText(boxes), rolloutPercent)) {
        ReportWriteFailure("a record");
        return EditOutcome::kNotSaved;
    }
    return EditOutcome::kSaved;
}

EditOutcome ServerEngine::AddApplication(std::string_view nameBoxText) {
    // Trimming removes leading and trailing spaces only; the catalogue's own rules decide whether
    // the name is accepted.
    const std::string name = TrimSpaces(nameBoxText);
    if (name.empty()) {
        return EditOutcome::kEmptyName;
    }
    AppendRefusal refusal = AppendRefusal::kNone;
    catalogue_.AppendApplication(name, &refusal);
    switch (refusal) {
        case AppendRefusal::kNone:
            return EditOutcome::kAdded;
        case AppendRefusal::kKeyTaken:
            return EditOutcome::kNameExists;
        case AppendRefusal::kUnstorable:
            return EditOutcome::kNameUnstorable;
        case AppendRefusal::kFull:
            return EditOutcome::kCatalogueFull;
        // Only a failed write falls through to the report and kNotSaved.
        case AppendRefusal::kWriteFailed:
            break;
    }
    ReportWriteFailure("a new application (the catalogue)");
    return EditOutcome::kNotSaved;
}

EditOutcome ServerEngine::DeleteApplication(int row) {
    if (row < 1 || row > catalogue_.Count()) {
        return EditOutcome::kNoSuchRow;
    }
    // The name is copied before the row is deleted, because the row's text is gone afterwards.
    const std::string name = catalogue_.NameAt(row);
    if (!catalogue_.DeleteApplication(row)) {
        ReportWriteFailure("the deletion of an application (the catalogue)");
        return EditOutcome::kNotSaved;
    }
    // Its channels' records and stages go with its default record, under the same rule: only
    // when the key is the name's own and no other row shares it.
    if (Catalogue::IsStorableName(name) && Catalogue::HasOwnRecordKey(name) &&
        catalogue_.FindRecordOwner(name) == 0 && !ForgetReleaseRecords(paths_.configFilePath, name)) {
        ReportWriteFailure("the deletion of an application (its channels' records)");
    }
    return EditOutcome::kDeleted;
}

std::string ServerEngine::LoginRecordFilePath(std::string_view nameBoxText) const {
    // An empty name box yields no path; any other text is left to PathOf, which returns empty for
    // names it will not turn into a file.
    if (nameBoxText.empty()) {
        return {};
    }
    return loginRecords_.PathOf(nameBoxText);
}

}  // namespace pellmar
