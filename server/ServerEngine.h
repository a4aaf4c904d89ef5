#pragma once
// The update server's engine: settings (port, password), the catalogue, record editing and the
// query handler, without any window. The Windows window and the headless POSIX program both
// drive this class; a window only displays its state and calls it.
//
// Threading: everything runs on one thread, the one that owns the listener (the GUI thread on
// Windows). A query may be handled while a modal box of that thread is open (its nested message
// loop dispatches the listener's events), so the catalogue may gain rows between a box's
// opening and the code after it: read the current row only after the box has closed.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/Catalogue.h"
#include "server/CheckinQueue.h"
#include "server/Listener.h"
#include "server/LoginRecords.h"
#include "server/ServerConfig.h"
#include "shared/CheckinHeader.h"
#include "shared/FailureLog.h"
#include "shared/SoftwareRecord.h"
#include "shared/UpdateQuery.h"

namespace pellmar {

struct ServerPaths {
    std::string runDirectory;          // without a trailing separator
    std::string configFilePath;        // runDirectory + separator + kServerConfigName + ".ini"
    std::string loginRecordDirectory;  // runDirectory + separator + kLoginRecordDirectoryName + separator
    std::string failureLogPath;        // runDirectory + separator + "update-server.log"
    std::string checkinDatabasePath;   // runDirectory + separator + kCheckinDatabaseName

    static ServerPaths ForRunDirectory(std::string_view runDirectory);
};

// The port a port text names: spaces removed, read as an integer (so "abc" is 0 and "12ab" 12).
// Only 1 to 65535 can be listened on.
long long PortFromText(std::string_view portText);

// The tip the window shows while it cannot listen on `port`: the port, the reason, and that it
// tries again.
std::string ListenTipText(long long port, const ListenFailure& failure);

// The texts the start-up reads for the port and password boxes.
struct StartupTexts {
    std::string portText;
    std::string passwordText;
};

// Outcome of the editing actions, with the tip the window shows (empty: no tip).
enum class EditOutcome {
    kSaved,           // "软件设置已经保存。"
    kNoNameToSave,    // "先选择要设置的软件。"
    kAdded,           // "软件添加成功。"
    kEmptyName,       // "软件名称不能为空。"
    kNameExists,      // "软件名称已经存在。"
    kNameUnstorable,  // "软件名称含有不能保存的字符。"
    kCatalogueFull,   // "软件数量已达上限。"
    kNotSaved,        // "软件设置保存失败。" (the configuration file could not be written)
    kDeleted,         // "软件删除成功。"
    kNoSuchRow,       // no tip: the row vanished
};
std::string TipText(EditOutcome outcome);

// The four record boxes below the name box; all empty when the record has fewer than five
// fields.
struct RecordBoxes {
    std::string version;
    std::string forcedFlag;
    std::string updateUrl;
    std::string otherInformation;
};

class ServerEngine : public ListenerEvents {
  public:
    using Clock = std::function<LocalDateTime()>;
    // Receives one line per failed write of the configuration file or a login record: what was
    // not stored and the system's reason.
    using FailureSink = std::function<void(std::string_view line)>;

    // Registers itself as the listener's event sink. `listener` outlives the engine. `clock`
    // gives the time of login lines (the local time when empty).
    ServerEngine(ServerPaths paths, Listener& listener, Clock clock = {});
    ~ServerEngine() override;
    ServerEngine(const ServerEngine&) = delete;
    ServerEngine& operator=(const ServerEngine&) = delete;

    // Where failures go (nowhere when empty). The headless program sends them, throttled, to
    // standard error.
    void SetFailureSink(FailureSink sink) { failureSink_ = std::move(sink); }
    // Sends failures to `log` (the window program: the file paths_.failureLogPath).
    void LogFailuresTo(FailureLog log) {
        SetFailureSink([log = std::move(log)](std::string_view line) { log.Write(line); });
    }

    const ServerPaths& Paths() const { return paths_; }
    Catalogue& Applications() { return catalogue_; }
    const Catalogue& Applications() const { return catalogue_; }
    LoginRecordFiles& LoginRecords() { return loginRecords_; }
    const LoginRecordFiles& LoginRecords() const { return loginRecords_; }

    // Start-up, first half: creates the login-record directory when missing (a failure is
    // ignored) and reads the port text and the password text (the protocol's defaults when
    // absent or empty). Applies nothing: the window puts the texts into its boxes, whose change handling
    // calls ApplyPortText / ApplyPasswordText; the headless program calls them directly.
    StartupTexts ReadStartupTexts();
    // Start-up, second half: the self-registration setting, the connections one address may hold
    // (a value below 1 or none: kDefaultConnectionsPerAddress) and the catalogue from the stored
    // list (Catalogue::Load).
    void LoadCatalogue();
    // Both halves and both Apply calls, for a program without a window. With `portOverride` the
    // listener takes that port instead of the stored one, and the stored port is left alone.
    void StartHeadless(std::optional<long long> portOverride = std::nullopt);

    // Starts recording check-ins (server/CheckinRecorder.h) into the run folder's database, unless
    // the setting kCheckinsKey is "0". The programs that serve call it once after start-up;
    // pellmar-tool's commands never do. A database that cannot be opened is reported and the
    // server serves without check-ins. True when recording.
    bool StartCheckinRecording();
    // Records into `recorder` instead (tests); nullptr stops recording.
    void RecordCheckinsTo(std::unique_ptr<CheckinRecorder> recorder, CheckinQueueLimits limits = {});
    // The queue of check-ins while recording, else nullptr.
    CheckinQueue* Checkins() { return checkins_.get(); }

    // Text-changed handling of the port box: spaces removed, read as an integer, given to the
    // listener (0 or less becomes 1; an unchanged port leaves the listener alone), and the text
    // without spaces stored under "端口号".
    void ApplyPortText(std::string_view boxText);
    // Text-changed handling of the password box: the text without spaces becomes the password
    // in force and is stored under "网络传输密码". The empty password is used as it is.
    void ApplyPasswordText(std::string_view boxText);
    const std::string& NetworkPassword() const { return password_; }
    // Whether queries add unknown names to the catalogue (setting kSelfRegistrationKey).
    bool SelfRegistration() const { return selfRegistration_; }

    // The query handler, in this order: read the name (ReadQueryName); no name, or a name that
    // reads a setting: close without a byte and stop. Find the row that owns the name's record
    // (Catalogue::FindRecordOwner) or, when self-registration is on, append the name. Without a
    // row the name is answered only when a record is saved under it (a refused or failed
    // registration, self-registration off); otherwise close without a byte and stop. Read the
    // record for the copy's channel and place in a staged rollout (ChooseRecord, with what its
    // check-in header says), encipher it (BuildUpdateReply), send it and close, then append the
    // row's login line with the time taken after the close, and queue the check-in.
    void HandleQuery(const ReceivedData& data);
    void DataArrived(const ReceivedData& data) override { HandleQuery(data); }

    // Sends `reply` (nothing when empty) to `client`, then closes that connection.
    void SendReplyAndClose(std::string_view client, std::string_view reply);

    // The record boxes for the application `name` (the name box keeps `name`).
    RecordBoxes ShowSelectedRecord(std::string_view name) const;
    // Saves the five boxes as the record under record.name (the name box's text). NoNameToSave
    // when that is empty; NameUnstorable when the name cannot be a key of its own (a setting
    // would be overwritten); NotSaved when the write failed. Does not touch the catalogue.
    EditOutcome SaveRecord(const SoftwareRecord& boxes);
    // The record of `channel` (empty: the default one) with the share of its stage, if one is in
    // force (server/ReleaseChannels.h).
    struct ReleaseBoxes {
        RecordBoxes boxes;
        std::optional<int> rolloutPercent;
    };
    ReleaseBoxes ShowReleaseRecord(std::string_view channel, std::string_view name) const;
    // Saves the boxes as the record of `channel` with a rollout share (nullopt: a stage in force
    // goes on; 100 ends it; below 100 starts or changes it; SaveChannelRecord). The name rules of
    // SaveRecord apply; a channel that breaks IsChannelName is kNameUnstorable. The default
    // channel without a share is SaveRecord itself.
    EditOutcome SaveReleaseRecord(std::string_view channel, const SoftwareRecord& boxes,
                                  std::optional<int> rolloutPercent);
    // Adds the name box's text, trimmed of ASCII and ideographic spaces, as a new row, by the
    // catalogue's name rules; NameExists also when another row owns the name's record key.
    EditOutcome AddApplication(std::string_view nameBoxText);
    // Deletes row `row` (NotSaved when the catalogue could not be written); the window passes the current row
    // taken after the confirmation box closed (rows may have been appended while it was open).
    EditOutcome DeleteApplication(int row);
    // The login-record file of the name box's text; empty when the text is empty or the name
    // is not safe as a file name (then nothing may be opened).
    std::string LoginRecordFilePath(std::string_view nameBoxText) const;

  private:
    // Reports a failed write of `what` with the reason the file functions recorded.
    void ReportWriteFailure(std::string_view what);
    // Queues the check-in of an answered query and reports the failures of earlier batches.
    void QueueCheckin(const std::string& application, const std::string& client,
                      const std::optional<ClientCheckin>& checkin, std::string_view record);
    // WriteConfigItem into the configuration file, reported when it fails.
    bool StoreConfigItem(std::string_view key, std::string_view value, std::string_view what);

    ServerPaths paths_;
    FailureSink failureSink_;
    Listener& listener_;
    Clock clock_;
    LoginRecordFiles loginRecords_;
    Catalogue catalogue_;
    std::string password_ = kDefaultNetworkPassword;
    bool selfRegistration_ = true;
    std::unique_ptr<CheckinQueue> checkins_;
};

}  // namespace pellmar
