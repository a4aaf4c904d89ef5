/* hello: a plain C program that updates itself through Pellmar. The whole integration is the
 * block marked "Pellmar" in WinMain: fill the settings, call PellmarStartup before the window
 * exists, and end when it says so. The window shows the program's own version.
 *
 * The server's address and port may be set in hello.ini beside the program:
 *   [pellmar]
 *   server=http://127.0.0.1
 *   port=12345
 * The application name is the program's file name without extension ("hello"), the default. */

#include <windows.h>

#include <string.h>

#include "pellmar.h"

#ifndef HELLO_VERSION
#define HELLO_VERSION "1.0"
#endif

#define HELLO_LABEL_ID 100

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    char ini[MAX_PATH + 8];
    char server[256];
    char port[16];
    DWORD length = GetModuleFileNameA(NULL, ini, MAX_PATH);
    WNDCLASSA windowClass;
    HWND window;
    MSG message;
    (void)previous;
    (void)commandLine;

    /* hello.ini beside hello.exe: the program's path with its extension replaced. */
    if (length > 4 && length < MAX_PATH) {
        strcpy(ini + length - 4, ".ini");
    }
    GetPrivateProfileStringA("pellmar", "server", "http://127.0.0.1", server, sizeof server, ini);
    GetPrivateProfileStringA("pellmar", "port", "12345", port, sizeof port, ini);

    /* ---- Pellmar ---- */
    {
        PellmarSettings settings;
        memset(&settings, 0, sizeof settings);
        settings.size = sizeof settings;
        settings.serverAddress = server;
        settings.port = port;
        settings.currentVersion = HELLO_VERSION;
        if (PellmarStartup(&settings, NULL) == PELLMAR_EXIT) {
            return 0; /* the updater takes over (or the user declined a forced update) */
        }
    }
    /* ---- end of Pellmar ---- */

    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = "PellmarHelloWindow";
    RegisterClassA(&windowClass);
    window = CreateWindowA("PellmarHelloWindow", "Pellmar example", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, 320, 160, NULL, NULL, instance, NULL);
    CreateWindowA("STATIC", "hello, version " HELLO_VERSION, WS_CHILD | WS_VISIBLE, 24, 40, 260, 24, window,
                  (HMENU)(INT_PTR)HELLO_LABEL_ID, instance, NULL);
    ShowWindow(window, show);
    UpdateWindow(window);
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
