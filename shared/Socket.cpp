// The parts of Socket that are the same on every platform; closing and the blocking
// operations live in Socket_win.cpp and Socket_posix.cpp.

#include "shared/Socket.h"

namespace pellmar {

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        native_ = other.Release();
    }
    return *this;
}

Socket::Native Socket::Release() {
    Native native = native_;
    native_ = kInvalid;
    return native;
}

}  // namespace pellmar
