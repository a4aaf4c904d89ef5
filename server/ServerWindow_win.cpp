#include "server/ServerWindow_win.h"

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>

#include <iterator>

#include "server/HelpPanel_win.h"
#include "server/ReleaseChannels.h"
#include "server/ServerControlIds.h"
#include "server/TipWindow_win.h"
#include "shared/CheckinHeader.h"
#include "shared/Files.h"
#include "shared/Socket.h"
#include "shared/Text.h"
#include "shared/win/ControlLayout.h"
#include "shared/win/ShellOpen.h"
#include "shared/win/WindowCreation.h"
#include "shared/win/WindowDpi.h"
#include "shared/win/WindowSetup.h"
#include "shared/win/WindowTexts.h"

namespace pellmar {
namespace {

using namespace server_ui;

constexpr char kWindowTitle[] = "Pellmar  服务器端";
// Outer size and place of the main window.
constexpr int kWindowLeft = 50;
constexpr int kWindowTop = 50;
constexpr int kWindowWidth = 550;
constexpr int kWindowHeight = 415;
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// The font of every control: 宋体, character height 12 pixels at 96 DPI.
constexpr win::FontDescription kControlFont{-12, FW_NORMAL, GB2312_CHARSET, "宋体"};
// The catalogue list's columns and rows, at 96 DPI.
struct ListColumn {
    const char* title;
    int width;
};
constexpr ListColumn kListColumns[] = {{"序号", 40}, {"软件名称", 140}};
constexpr int kListRowHeight = 24;

// "标签2" holds the captions of the five record boxes; each is drawn level with its box.
constexpr int kRecordCaptionsTop = 64;
struct RecordCaption {
    int boxTop;
    const char* text;
};
constexpr RecordCaption kRecordCaptionLines[] = {
    {60, "软件名称："},  {96, "软件更新版本："}, {132, "是否强制更新："}, {168, "软件更新地址："},
    {204, "发布渠道："}, {240, "发布比例："},    {278, "软件其它信息："},
};
constexpr int kRecordBoxHeight = 20;

// Every control is a visible child window besides these styles.
constexpr DWORD kEditStyle = WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kButtonStyle = WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kLabelStyle = SS_LEFT;

const win::ControlLayout kControls[] = {
    {kPortCaption, "STATIC", "服务器端口号：", kLabelStyle | SS_CENTERIMAGE, 0, {19, 15, 88, 24}},
    {kPortEdit, "EDIT", "", kEditStyle, WS_EX_CLIENTEDGE, {114, 16, 80, 20}},
    {kPasswordCaption, "STATIC", "网络传输密码：", kLabelStyle | SS_CENTERIMAGE, 0, {214, 15, 88, 24}},
    {kPasswordEdit, "EDIT", "", kEditStyle | ES_PASSWORD, WS_EX_CLIENTEDGE, {305, 16, 77, 20}},
    {kHelpButton, "BUTTON", kHelpButtonFoldedIn, kButtonStyle, 0, {404, 9, 112, 32}},
    {kCatalogueList,
     WC_LISTVIEWA,
     "",
     WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED,
     WS_EX_CLIENTEDGE,
     {8, 56, 208, 255}},
    {kRecordCaptions, "STATIC", "", SS_OWNERDRAW, 0, {230, kRecordCaptionsTop, 88, 271}},
    {kNameEdit, "EDIT", "", kEditStyle, WS_EX_CLIENTEDGE, {326, 60, 124, 20}},
    {kAddButton, "BUTTON", "添加软件", kButtonStyle, 0, {457, 56, 80, 26}},
    {kVersionEdit, "EDIT", "", kEditStyle, WS_EX_CLIENTEDGE, {326, 96, 210, 20}},
    {kForcedEdit, "EDIT", "", kEditStyle, WS_EX_CLIENTEDGE, {326, 132, 210, 20}},
    {kUrlEdit, "EDIT", "", kEditStyle, WS_EX_CLIENTEDGE, {326, 168, 210, 20}},
    // Below the record's own boxes, in the two lines the design left free: the channel whose
    // record the boxes show (empty: the default one) and the share of a staged rollout (empty:
    // every copy, or the stage in force goes on).
    {kChannelEdit, "EDIT", "", kEditStyle, WS_EX_CLIENTEDGE, {326, 204, 210, 20}},
    {kRolloutEdit, "EDIT", "", kEditStyle, WS_EX_CLIENTEDGE, {326, 240, 210, 20}},
    {kOtherEdit,
     "EDIT",
     "",
     WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
     WS_EX_CLIENTEDGE,
     {326, 278, 210, 56}},
    {kLoginRecordsButton, "BUTTON", "查看当前软件登录记录", kButtonStyle, 0, {234, 346, 134, 32}},
    {kSaveButton, "BUTTON", "保存当前软件设置", kButtonStyle, 0, {404, 346, 112, 32}},
    {kHelpLabel, "STATIC", "", kLabelStyle, 0, {552, 56, 392, 330}},
};

// While the listener cannot listen it tries again this often.
// How long the questions before leaving and before deleting wait for an answer; unanswered,
// nothing happens.
constexpr int kExitQuestionSeconds = 3;
constexpr int kDeleteQuestionSeconds = 10;

constexpr UINT_PTR kListenRetryTimer = 1;
constexpr UINT kListenRetryMilliseconds = 3000;

// The end-to-end tests make the creation of the controls fail by setting this variable, as a
// display that is not ready does.
bool ControlFailureInjected() {
    wchar_t value[2];
    return GetEnvironmentVariableW(L"PELLMAR_TEST_FAIL_CONTROL_CREATION", value, 2) > 0;
}

// The password is shown masked, and in the clear while its box has the keyboard focus.
constexpr char kPasswordMask = '*';

std::string RecordCaptionsText() {
    std::string text;
    for (const RecordCaption& caption : kRecordCaptionLines) {
        if (!text.empty()) {
            text += "\r\n";
        }
        text += caption.text;
    }
    return text;
}

// Draws each caption level with its box, for the window's `dpi`.
void DrawRecordCaptions(const DRAWITEMSTRUCT& item, int dpi) {
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    int previousMode = SetBkMode(item.hDC, TRANSPARENT);
    for (const RecordCaption& caption : kRecordCaptionLines) {
        const int top = ScaleForDpi(caption.boxTop, dpi) - ScaleForDpi(kRecordCaptionsTop, dpi);
        const int bottom =
            ScaleForDpi(caption.boxTop + kRecordBoxHeight, dpi) - ScaleForDpi(kRecordCaptionsTop, dpi);
        RECT line{item.rcItem.left, top < 0 ? 0 : top, item.rcItem.right, bottom};
        win::DrawTextGbk(item.hDC, caption.text, &line, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    SetBkMode(item.hDC, previousMode);
}

}  // namespace

bool ServerWindow::Create(HINSTANCE instance, std::unique_ptr<Listener> listener) {
    listener_ = std::move(listener);
    if (!win::RegisterWindowClass(instance, kMainWindowClass, WindowProc, COLOR_BTNFACE)) {
        return false;
    }
    HWND window =
        win::CreateTopLevelWindow(instance, kMainWindowClass, kWindowTitle, kWindowStyle, 0, kWindowLeft,
                                  kWindowTop, kWindowWidth, kWindowHeight, nullptr, this);
    if (!window) {
        return false;
    }
    // The window learns its screen's DPI only once it exists; the size above is that of 96 DPI.
    win::ShowWindowForDpi(window, kWindowStyle, 0, kWindowWidth, kWindowHeight, dpi_);
    return true;
}

LRESULT CALLBACK ServerWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<ServerWindow*>(win::WindowOwner(window, message, lParam));
    if (!self) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    self->window_ = window;
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT ServerWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (painter_.HandleMessage(message, wParam, lParam, &result)) {
        return result;
    }
    switch (message) {
        case WM_CREATE:
            // Without every control the boxes' texts are not the stored values: nothing may be
            // applied or stored, so the window is not made at all.
            if (!CreateControls()) {
                return -1;
            }
            WindowCreated();
            return 0;
        case WM_TIMER:
            if (wParam == kListenRetryTimer) {
                RetryListening();
                return 0;
            }
            break;
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_NOTIFY:
            return OnNotify(*reinterpret_cast<const NMHDR*>(lParam));
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item->CtlType == ODT_STATIC && item->CtlID == kRecordCaptions) {
                DrawRecordCaptions(*item, dpi_);
                return TRUE;
            }
            break;
        }
        case WM_DPICHANGED:
            OnDpiChanged(win::AcceptDpiChange(window_, wParam, lParam));
            return 0;
        case WM_CLOSE:
            if (ConfirmExit()) {
                DestroyWindow(window_);
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

bool ServerWindow::CreateControls() {
    dpi_ = win::WindowDpi(window_);
    font_ = win::CreateFontForDpi(kControlFont, dpi_);
    if (!win::CreateControls(window_, kControls, dpi_, font_.Get()) || ControlFailureInjected()) {
        return false;
    }
    SetControlText(kRecordCaptions, RecordCaptionsText());
    SetControlText(kHelpLabel, HelpText());
    SendMessageW(Control(kPasswordEdit), EM_SETPASSWORDCHAR, kPasswordMask, 0);

    list_ = Control(kCatalogueList);
    SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    for (int i = 0; i < static_cast<int>(std::size(kListColumns)); ++i) {
        win::InsertListColumn(list_, i, kListColumns[i].title, ScaleForDpi(kListColumns[i].width, dpi_));
    }

    popupMenu_.Reset(CreatePopupMenu());
    win::AppendMenuGbk(popupMenu_.Get(), MF_STRING, kDeleteMenuItem, "删除软件");
    return true;
}

// The second half of start-up, run while the window is being created.
void ServerWindow::WindowCreated() {
    WindowSetupOptions setup;
    setup.title = kWindowTitle;
    setup.iconPicture = std::string();
    WindowSetup(window_, setup);

    auto engine =
        std::make_unique<ServerEngine>(ServerPaths::ForRunDirectory(ExecutableDirectory()), *listener_);
    failureLog_ = FailureLog::ToFile(engine->Paths().failureLogPath);
    engine->LogFailuresTo(failureLog_);
    const StartupTexts texts = engine->ReadStartupTexts();
    // The boxes show the stored values while their change handling is idle (no engine yet); then
    // the values read from the file are applied and stored, never what a box happens to hold.
    SetControlText(kPortEdit, texts.portText);
    SetControlText(kPasswordEdit, texts.passwordText);
    engine_ = std::move(engine);
    engine_->ApplyPortText(texts.portText);
    WatchListening();
    engine_->ApplyPasswordText(texts.passwordText);

    engine_->Applications().SetObserver(this);
    engine_->LoadCatalogue();
    engine_->StartCheckinRecording();

    painter_.Attach(window_, list_);
    painter_.SetSelectedColours(RGB(255, 255, 255), RGB(0, 0, 0));
    painter_.SetRowHeight(kListRowHeight, dpi_);

    if (engine_->Applications().Count() > 0) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list_, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    }
}

void ServerWindow::OnDpiChanged(int dpi) {
    const int previous = dpi_;
    dpi_ = dpi;
    win::ApplyDpiToControls(window_, kControls, dpi_, win::CreateFontForDpi(kControlFont, dpi_), font_);
    // The columns keep the widths the author gave them, in the new DPI's pixels.
    for (int i = 0; i < static_cast<int>(std::size(kListColumns)); ++i) {
        const int width = static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, i, 0));
        SendMessageW(list_, LVM_SETCOLUMNWIDTH, i, MulDiv(width, dpi_, previous));
    }
    painter_.SetRowHeight(kListRowHeight, dpi_);
    InvalidateRect(window_, nullptr, TRUE);
}

void ServerWindow::OnCommand(int id, int code, HWND control) {
    switch (id) {
        case kPortEdit:
            if (code == EN_CHANGE) {
                ApplyPortText();
            }
            break;
        case kPasswordEdit:
            if (code == EN_SETFOCUS || code == EN_KILLFOCUS) {
                SendMessageW(control, EM_SETPASSWORDCHAR, code == EN_SETFOCUS ? 0 : kPasswordMask, 0);
                InvalidateRect(control, nullptr, TRUE);
            } else if (code == EN_CHANGE) {
                ApplyPasswordText();
            }
            break;
        case kHelpButton:
            if (code == BN_CLICKED) {
                ToggleHelpPanel(window_, control, dpi_);
            }
            break;
        case kChannelEdit:
            if (code == EN_CHANGE && engine_) {
                ShowRecordBoxes(ControlText(kNameEdit));
            }
            break;
        case kAddButton:
            if (code == BN_CLICKED) {
                AddApplication();
            }
            break;
        case kSaveButton:
            if (code == BN_CLICKED) {
                SaveRecord();
            }
            break;
        case kLoginRecordsButton:
            if (code == BN_CLICKED) {
                OpenLoginRecords();
            }
            break;
        case kDeleteMenuItem:
            DeleteApplication();
            break;
        default:
            break;
    }
}

LRESULT ServerWindow::OnNotify(const NMHDR& header) {
    if (header.hwndFrom != list_) {
        return 0;
    }
    if (header.code == LVN_ITEMCHANGED) {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        bool selectionChanged =
            (change.uChanged & LVIF_STATE) && ((change.uOldState ^ change.uNewState) & LVIS_SELECTED);
        if (!mirroring_ && selectionChanged && ((change.uNewState & LVIS_SELECTED) || CurrentRow() == 0)) {
            ShowSelectedRecord();
        }
    } else if (header.code == NM_RCLICK) {
        ShowPopupMenu();
    }
    return 0;
}

void ServerWindow::ApplyPortText() {
    if (engine_) {
        engine_->ApplyPortText(ControlText(kPortEdit));
        WatchListening();
    }
}

void ServerWindow::WatchListening() {
    if (listener_->IsListening()) {
        KillTimer(window_, kListenRetryTimer);
        return;
    }
    const ListenFailure& failure = listener_->LastListenFailure();
    ShowTip(window_, ListenTipText(listener_->Port(), failure));
    // Logged once for the port; the retries every few seconds add nothing new.
    std::string reason = DescribeSystemError(failure.code);
    if (*failure.function != '\0') {
        reason = std::string(failure.function) + ": " + reason;
    }
    failureLog_.Write("listening on port " + std::to_string(listener_->Port()), reason);
    SetTimer(window_, kListenRetryTimer, kListenRetryMilliseconds, nullptr);
}

void ServerWindow::RetryListening() {
    listener_->RetryListening();
    if (listener_->IsListening()) {
        KillTimer(window_, kListenRetryTimer);
    } else {
        // Shown again with every attempt: a tip lasts less than a second.
        ShowTip(window_, ListenTipText(listener_->Port(), listener_->LastListenFailure()));
        SetTimer(window_, kListenRetryTimer, kListenRetryMilliseconds, nullptr);
    }
}

void ServerWindow::ApplyPasswordText() {
    if (engine_) {
        engine_->ApplyPasswordText(ControlText(kPasswordEdit));
    }
}

bool ServerWindow::ConfirmExit() {
    return TimedMessageBox(window_, "确定要退出吗？", "退出软件", kExitQuestionSeconds, kQuestionBoxStyle) ==
           kTimedMessageBoxOk;
}

void ServerWindow::ShowSelectedRecord() {
    int row = CurrentRow();
    std::string name = row > 0 ? engine_->Applications().NameAt(row) : std::string();
    SetControlText(kNameEdit, name);
    ShowRecordBoxes(name);
}

void ServerWindow::ShowRecordBoxes(const std::string& name) {
    // The channel box's text as it stands; one that is no channel name shows the empty boxes of
    // no record rather than the default channel's, which saving would not touch.
    const std::string channel = RemoveSpaces(ControlText(kChannelEdit));
    ServerEngine::ReleaseBoxes release;
    if (channel.empty() || IsChannelName(channel)) {
        release = engine_->ShowReleaseRecord(channel, name);
    }
    SetControlText(kVersionEdit, release.boxes.version);
    SetControlText(kForcedEdit, release.boxes.forcedFlag);
    SetControlText(kUrlEdit, release.boxes.updateUrl);
    SetControlText(kOtherEdit, release.boxes.otherInformation);
    SetControlText(kRolloutEdit,
                   release.rolloutPercent ? std::to_string(*release.rolloutPercent) : std::string());
}

void ServerWindow::SaveRecord() {
    SoftwareRecord record;
    record.name = ControlText(kNameEdit);
    record.version = ControlText(kVersionEdit);
    record.forcedFlag = ControlText(kForcedEdit);
    record.updateUrl = ControlText(kUrlEdit);
    record.otherInformation = ControlText(kOtherEdit);
    const std::string channel = RemoveSpaces(ControlText(kChannelEdit));
    if (!channel.empty() && !IsChannelName(channel)) {
        ShowTip(window_, "发布渠道只能由小写英文字母、数字和-_.组成。");
        return;
    }
    // An empty share leaves a stage in force going on; a number from 0 to 100 sets it (100 ends
    // the stage).
    const std::string share = RemoveSpaces(ControlText(kRolloutEdit));
    std::optional<int> rollout;
    if (!share.empty()) {
        const std::optional<std::uint64_t> percent = ParseDecimalDigits(share);
        if (!percent || *percent > static_cast<std::uint64_t>(kWholeRollout)) {
            ShowTip(window_, "发布比例应为0到100的整数。");
            return;
        }
        rollout = static_cast<int>(*percent);
    }
    const EditOutcome outcome = engine_->SaveReleaseRecord(channel, record, rollout);
    ShowOutcome(outcome);
    if (outcome == EditOutcome::kSaved) {
        const std::optional<int> stage = engine_->ShowReleaseRecord(channel, record.name).rolloutPercent;
        SetControlText(kRolloutEdit, stage ? std::to_string(*stage) : std::string());
    }
}

void ServerWindow::AddApplication() {
    ShowOutcome(engine_->AddApplication(ControlText(kNameEdit)));
}

void ServerWindow::DeleteApplication() {
    if (TimedMessageBox(window_, "确定要删除软件吗？", "删除软件：", kDeleteQuestionSeconds,
                        kQuestionBoxStyle) != kTimedMessageBoxOk) {
        return;
    }
    // Taken after the box has closed: queries answered meanwhile may have appended rows.
    int row = CurrentRow();
    if (row == 0) {
        return;
    }
    ShowOutcome(engine_->DeleteApplication(row));
}

void ServerWindow::OpenLoginRecords() {
    std::string path = engine_->LoginRecordFilePath(ControlText(kNameEdit));
    if (!path.empty() && !win::ShellOpen(window_, path)) {
        failureLog_.WriteSystemError("opening the login records " + path, LastSystemError());
    }
}

void ServerWindow::ShowPopupMenu() {
    if (CurrentRow() == 0) {
        return;
    }
    POINT at{};
    GetCursorPos(&at);
    TrackPopupMenu(popupMenu_.Get(), TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
}

void ServerWindow::ShowOutcome(EditOutcome outcome) {
    std::string tip = TipText(outcome);
    if (!tip.empty()) {
        ShowTip(window_, tip);
    }
}

int ServerWindow::CurrentRow() const {
    return static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)) + 1;
}

void ServerWindow::SetListRow(int row, const std::string& name) {
    win::SetListCellText(list_, row - 1, 1, name);
    win::SetListCellText(list_, row - 1, 0, std::to_string(row));
}

void ServerWindow::RowAppended(int row, const std::string& name) {
    mirroring_ = true;
    win::InsertListRow(list_, row - 1, std::to_string(row));
    SetListRow(row, name);
    mirroring_ = false;
}

void ServerWindow::RowDeleted(int row) {
    mirroring_ = true;
    SendMessageW(list_, LVM_DELETEITEM, row - 1, 0);
    RenumberFrom(row);
    mirroring_ = false;
}

void ServerWindow::RenumberFrom(int row) {
    int count = static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0));
    for (int k = row; k <= count; ++k) {
        win::SetListCellText(list_, k - 1, 0, std::to_string(k));
    }
}

void ServerWindow::RowsReloaded() {
    mirroring_ = true;
    SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
    const Catalogue& catalogue = engine_->Applications();
    for (int row = 1; row <= catalogue.Count(); ++row) {
        mirroring_ = false;
        RowAppended(row, catalogue.NameAt(row));
        mirroring_ = true;
    }
    mirroring_ = false;
}

int ServerStartup(HINSTANCE instance) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    InitializeSockets();

    ServerWindow window;
    if (!window.Create(instance, CreateListener())) {
        return 0;
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (HandleEscapeClose(message) || IsDialogMessageW(window.Handle(), &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

}  // namespace pellmar
