// A stand-in for the updater in the client's end-to-end tests: it writes the parameters it was
// started with (its command line after its own program name) to "command-line.txt" beside
// itself and ends. Placed as Pellmar.exe in a client's directory, it shows what the client's
// hand-off started and that the existing file was started rather than replaced.

#include <windows.h>

#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR parameters, int) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string record(path, length);
    record = record.substr(0, record.rfind('\\') + 1) + "command-line.txt";
    const std::string text = parameters != nullptr ? parameters : "";
    HANDLE file =
        CreateFileA(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
    return 0;
}
