#pragma once
// The owner of one system handle: it closes its handle with the matching function when it goes
// out of scope. Move-only, like std::unique_ptr; Get() lends the handle, Release() gives it up.
// Portable, so that the core's platform files own their handles with it as the window code
// does; each kind of handle brings its traits (shared/KernelHandles_win.h,
// shared/win/WinHandles.h).

#include <utility>

namespace pellmar {

// One owned handle of type Traits::Handle, closed by Traits::Close. Traits::Invalid() is the
// value that means "no handle".
template <typename Traits>
class UniqueHandle {
  public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle Get() const { return handle_; }
    bool IsValid() const { return handle_ != Traits::Invalid(); }
    explicit operator bool() const { return IsValid(); }

    Handle Release() { return std::exchange(handle_, Traits::Invalid()); }
    void Reset(Handle handle = Traits::Invalid()) {
        Handle old = std::exchange(handle_, handle);
        if (old != Traits::Invalid()) {
            Traits::Close(old);
        }
    }

  private:
    Handle handle_ = Traits::Invalid();
};

}  // namespace pellmar
