#include "updater/SingleUpdater_win.h"

#include <windows.h>

#include "shared/Codepage.h"
#include "shared/Files.h"
#include "shared/SystemCrypto.h"

namespace pellmar {
namespace {

// The folder's full path as the file system spells it (its true case and long names, links
// followed), or its plain full path when the folder cannot be opened.
std::wstring CanonicalDirectory(const std::wstring& directory) {
    constexpr DWORD kLongest = 32768;
    std::wstring path(kLongest, L'\0');
    win::UniqueFile handle(CreateFileW(directory.c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    DWORD length = 0;
    if (handle) {
        length = GetFinalPathNameByHandleW(handle.Get(), path.data(), kLongest, FILE_NAME_NORMALIZED);
    }
    if (length == 0 || length >= kLongest) {
        length = GetFullPathNameW(directory.c_str(), kLongest, path.data(), nullptr);
    }
    if (length == 0 || length >= kLongest) {
        return directory;
    }
    path.resize(length);
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    return path;
}

}  // namespace

std::wstring SingleUpdaterMutexName(const std::string& targetPath) {
    const std::size_t nameStart = FileNameStart(targetPath);
    const std::wstring directory =
        CanonicalDirectory(SystemPath(nameStart == 0 ? std::string(".") : targetPath.substr(0, nameStart)));
    std::wstring path = directory + L"\\" + SystemPath(targetPath.substr(nameStart));
    // File names compare without regard to case.
    CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    // A mutex name may not hold a backslash after its namespace, and a path may be long: the
    // name carries the path's digest.
    const std::string bytes(reinterpret_cast<const char*>(path.data()), path.size() * sizeof(wchar_t));
    const std::optional<Sha256Digest> digest = Sha256Of(bytes);
    const std::string hex = digest ? DigestToHex(*digest) : std::string("unknown");
    return L"Global\\Pellmar.Updater." + std::wstring(hex.begin(), hex.end());
}

win::UniqueKernelHandle TakeSingleUpdaterMutex(const std::string& targetPath) {
    const std::wstring name = SingleUpdaterMutexName(targetPath);
    // The call leaves the last error alone when it creates the mutex (Wine does): cleared first,
    // so that an earlier call's error is not read as "it existed".
    SetLastError(ERROR_SUCCESS);
    win::UniqueKernelHandle mutex(CreateMutexW(nullptr, TRUE, name.c_str()));
    // An existing mutex is another updater's, even when this one could open it; one that this
    // updater may not open (another user's) is refused here as access denied.
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        mutex.Reset();
    }
    return mutex;
}

}  // namespace pellmar
