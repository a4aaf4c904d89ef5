#pragma once
// The kernel and file handles of the Windows system, owned by UniqueHandle.

#include <windows.h>

#include "shared/UniqueHandle.h"

namespace pellmar {

// Kernel objects that use NULL for "none" (threads, events, processes, mappings).
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::CloseHandle(h); }
};
// Files, which use INVALID_HANDLE_VALUE for "none".
struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { ::CloseHandle(h); }
};

using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueFile = UniqueHandle<FileHandleTraits>;

}  // namespace pellmar
