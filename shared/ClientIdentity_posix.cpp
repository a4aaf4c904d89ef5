// Off Windows the check-in names no Windows version or architecture.

#include "shared/ClientIdentity.h"

namespace pellmar {

std::string SystemVersionText() {
    return {};
}

std::string SystemArchitectureText() {
    return {};
}

}  // namespace pellmar
