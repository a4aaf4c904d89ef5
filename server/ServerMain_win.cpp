// Entry point of update-server, the window program.

#include <windows.h>

#include "server/ServerWindow_win.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return pellmar::ServerStartup(instance);
}
