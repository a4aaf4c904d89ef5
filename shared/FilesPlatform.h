#pragma once
// The file operations that differ per platform, behind Files.h. Only Files.cpp and the two
// back-ends (Files_win.cpp, Files_posix.cpp) use these.

#include <cstdint>

namespace pellmar::platform {

// Closes a handle held by AppendFile or FileLock (a HANDLE on Windows, a descriptor elsewhere).
// Closing the handle of a FileLock also releases its lock.
void CloseFileHandle(std::intptr_t handle);

}  // namespace pellmar::platform
