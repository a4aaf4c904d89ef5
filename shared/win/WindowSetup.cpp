#include "shared/win/WindowSetup.h"

#include <cstdint>
#include <string_view>

#include "shared/win/WindowTexts.h"

namespace pellmar {
namespace {

// Window properties through which the set-up remembers what it did to a window.
constexpr char kEscClosesProperty[] = "PellmarEscCloses";
constexpr char kIconBigProperty[] = "PellmarIconBig";
constexpr char kIconSmallProperty[] = "PellmarIconSmall";

// The frame and extended styles that a border style number stands for. 0: no border,
// 1: resizable frame, 2: fixed frame, 3 and 4: narrow caption (tool window), resizable and
// fixed, 5 and 6: dialog frame, resizable and fixed. Unknown numbers give the fixed frame.
void ApplyBorderStyle(HWND window, int borderStyle) {
    LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    LONG_PTR exStyle = GetWindowLongPtrA(window, GWL_EXSTYLE);
    style &= ~static_cast<LONG_PTR>(WS_CAPTION | WS_THICKFRAME | WS_BORDER | WS_DLGFRAME);
    exStyle &= ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE);
    switch (borderStyle) {
        case 0:
            break;
        case 1:
            style |= WS_CAPTION | WS_THICKFRAME;
            break;
        case 3:
            style |= WS_CAPTION | WS_THICKFRAME;
            exStyle |= WS_EX_TOOLWINDOW;
            break;
        case 4:
            style |= WS_CAPTION;
            exStyle |= WS_EX_TOOLWINDOW;
            break;
        case 5:
            style |= WS_CAPTION | WS_THICKFRAME;
            exStyle |= WS_EX_DLGMODALFRAME;
            break;
        case 6:
            style |= WS_CAPTION;
            exStyle |= WS_EX_DLGMODALFRAME;
            break;
        default:
            style |= WS_CAPTION;
            break;
    }
    SetWindowLongPtrA(window, GWL_STYLE, style);
    SetWindowLongPtrA(window, GWL_EXSTYLE, exStyle);
}

void SetMaximizeButton(HWND window, bool enabled) {
    LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    if (enabled) {
        style |= WS_MAXIMIZEBOX;
    } else {
        style &= ~static_cast<LONG_PTR>(WS_MAXIMIZEBOX);
    }
    SetWindowLongPtrA(window, GWL_STYLE, style);
}

// The class brush of the window becomes a solid brush of the colour. The brush belongs to the
// class from then on; the one set before by this function is deleted.
void SetBackground(HWND window, COLORREF colour) {
    static HBRUSH ownBrush = nullptr;
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush) {
        return;
    }
    SetClassLongPtrA(window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
    if (ownBrush) {
        DeleteObject(ownBrush);
    }
    ownBrush = brush;
    InvalidateRect(window, nullptr, TRUE);
}

std::uint16_t ReadU16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t ReadU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// An icon of about `size` pixels from the bytes of an .ico file; nullptr when the bytes are no
// icon file. The image nearest in size is taken.
HICON IconFromIcoBytes(std::string_view bytes, int size) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 6 || ReadU16(data) != 0 || ReadU16(data + 2) != 1) {
        return nullptr;
    }
    std::size_t count = ReadU16(data + 4);
    if (bytes.size() < 6 + count * 16) {
        return nullptr;
    }
    const unsigned char* best = nullptr;
    int bestDistance = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = data + 6 + i * 16;
        int width = entry[0] == 0 ? 256 : entry[0];
        std::uint32_t length = ReadU32(entry + 8);
        std::uint32_t offset = ReadU32(entry + 12);
        if (offset > bytes.size() || length > bytes.size() - offset) {
            continue;
        }
        int distance = width > size ? width - size : size - width;
        if (!best || distance < bestDistance) {
            best = entry;
            bestDistance = distance;
        }
    }
    if (!best) {
        return nullptr;
    }
    return CreateIconFromResourceEx(const_cast<unsigned char*>(data + ReadU32(best + 12)), ReadU32(best + 8),
                                    TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
}

// Replaces one of the window's icons and destroys the icon that this code had set before.
void ReplaceIcon(HWND window, WPARAM which, const char* property, HICON icon, bool owned) {
    SendMessageA(window, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    auto previous = static_cast<HICON>(GetPropA(window, property));
    if (previous) {
        DestroyIcon(previous);
    }
    if (owned && icon) {
        SetPropA(window, property, icon);
    } else {
        RemovePropA(window, property);
    }
}

void SetIconPicture(HWND window, const std::optional<std::string>& picture) {
    if (!picture) {
        // The icon that the program carries: its first icon resource, if it has one.
        HINSTANCE instance = GetModuleHandleA(nullptr);
        auto big = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(1), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                                 LR_SHARED));
        auto small = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(1), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON),
                                                   GetSystemMetrics(SM_CYSMICON), LR_SHARED));
        ReplaceIcon(window, ICON_BIG, kIconBigProperty, big, false);
        ReplaceIcon(window, ICON_SMALL, kIconSmallProperty, small, false);
        return;
    }
    HICON big = nullptr;
    HICON small = nullptr;
    if (!picture->empty()) {
        big = IconFromIcoBytes(*picture, GetSystemMetrics(SM_CXICON));
        small = IconFromIcoBytes(*picture, GetSystemMetrics(SM_CXSMICON));
    }
    ReplaceIcon(window, ICON_BIG, kIconBigProperty, big, true);
    ReplaceIcon(window, ICON_SMALL, kIconSmallProperty, small, true);
}

}  // namespace

void WindowSetup(HWND window, const WindowSetupOptions& options) {
    std::string title = options.titlePrefix + options.title + options.titleSuffix;
    win::SetWindowTextGbk(window, title);

    SetWindowPos(window, options.alwaysOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (options.escClosesWindow) {
        SetPropA(window, kEscClosesProperty, reinterpret_cast<HANDLE>(1));
    } else {
        RemovePropA(window, kEscClosesProperty);
    }
    SetMaximizeButton(window, options.maximizeButton);
    ApplyBorderStyle(window, options.borderStyle);
    // The frame change takes effect only after SWP_FRAMECHANGED; the outer size is kept.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (options.background) {
        SetBackground(window, *options.background);
    }
    SetIconPicture(window, options.iconPicture);
}

bool HandleEscapeClose(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE || !message.hwnd) {
        return false;
    }
    HWND top = GetAncestor(message.hwnd, GA_ROOT);
    if (!top || !GetPropA(top, kEscClosesProperty)) {
        return false;
    }
    PostMessageA(top, WM_CLOSE, 0, 0);
    return true;
}

}  // namespace pellmar
