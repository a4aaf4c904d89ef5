#pragma once
// Control identifiers and window classes of update-server's windows. Stable: the end-to-end
// tests find the controls by these numbers.

namespace pellmar::server_ui {

inline constexpr char kMainWindowClass[] = "PellmarServerWindow";
inline constexpr char kTipWindowClass[] = "PellmarTipWindow";

enum ControlId : int {
    kPortCaption = 1001,         // "标签1"
    kPortEdit = 1002,            // "编辑框服务器端口"
    kPasswordCaption = 1003,     // "标签4"
    kPasswordEdit = 1004,        // "编辑框网络传输密码"
    kHelpButton = 1005,          // "按钮查看软件说明"
    kCatalogueList = 1006,       // "超级列表框1"
    kRecordCaptions = 1007,      // "标签2"
    kNameEdit = 1008,            // "编辑框软件名称"
    kAddButton = 1009,           // "按钮添加软件"
    kVersionEdit = 1010,         // "编辑框软件更新版本"
    kForcedEdit = 1011,          // "编辑框软件强制更新"
    kUrlEdit = 1012,             // "编辑框软件更新地址"
    kOtherEdit = 1013,           // "编辑框软件其它信息"
    kLoginRecordsButton = 1014,  // "按钮查看当前软件登录记录"
    kSaveButton = 1015,          // "按钮保存当前软件设置"
    kHelpLabel = 1016,           // "标签软件说明"
    kChannelEdit = 1017,         // "编辑框发布渠道": the channel whose record the boxes show
    kRolloutEdit = 1018,         // "编辑框发布比例": the share of a staged rollout
    kDeleteMenuItem = 1101,      // "删除软件" of the pop-up menu "右键菜单"
    kTipLabel = 1201,            // "标签提示框" of the tip window
};

}  // namespace pellmar::server_ui
