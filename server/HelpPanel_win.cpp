/*
 * Supplies the help panel's text and shows or hides the panel by widening or narrowing the main
 * window. The help button's own text is the only record of whether the panel is out, so nothing
 * else needs to be kept in step.
 */
#include "server/HelpPanel_win.h"

#include "shared/DpiScaling.h"
#include "shared/win/WindowTexts.h"

namespace pellmar {

const char* HelpText() {
    // One string of numbered items, each separated from the next by a \r\n line break.
    return "1、服务器端口号：默认为12345，客户端必须使用相同的端口号才能连接。端口号建议在0到32767之间，"
           "不能与本机其它程序使用的端口冲突。修改后立即生效。本程序可以放在任意文件夹中运行。\r\n"
           "2、网络传输密码：客户端必须使用与服务器端相同的密码。密码可以是任意字符，长度不限。\r\n"
           "3、软件列表：客户端软件连接服务器后会自动添加到列表中。单击列表中的软件即可在右边编辑它的设置，"
           "修改后必须点击“保存当前软件设置”。也可以在“软件名称”中输入名称，点击“添加软件”手动添加。\r\n"
           "4、软件更新版本：可以是小数，例如1.8。\r\n"
           "5、是否强制更新：0为不强制更新，1为强制更新。\r\n"
           "6、软件更新地址：新版程序文件的下载地址，下载完成后会运行这个文件。有多个文件要发布时，"
           "请把它们做成一个自解压程序。\r\n"
           "7、软件其它信息：可以填写任意信息，供您在软件中使用。\r\n"
           "8、软件登录记录：客户端每连接一次，都会记录连接的时间和客户端的地址。\r\n"
           "9、发布渠道：留空为默认渠道；填写如beta时编辑该渠道的设置，使用该渠道的客户端优先得到它。\r\n"
           "10、发布比例：填写0到100，新设置只发给这一比例的客户端，其余客户端仍得到原来的设置；100为全部。";
}

void ToggleHelpPanel(HWND window, HWND button, int dpi) {
    // Any text other than kHelpButtonFoldedIn counts as folded out, so that click folds the panel
    // in.
    bool foldOut = win::WindowText(button) == kHelpButtonFoldedIn;
    win::SetWindowTextGbk(button, foldOut ? kHelpButtonFoldedOut : kHelpButtonFoldedIn);
    RECT rect{};
    GetWindowRect(window, &rect);
    const int panelWidth = ScaleForDpi(kHelpPanelWidth, dpi);
    // The change is relative to the current width, so a width the user set meanwhile is kept and
    // only the panel's share is added or removed.
    int width = rect.right - rect.left + (foldOut ? panelWidth : -panelWidth);
    // SWP_NOMOVE keeps the left edge fixed, so the extra width appears at the right edge, where
    // the panel sits.
    SetWindowPos(window, nullptr, 0, 0, width, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace pellmar
