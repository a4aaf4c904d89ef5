#pragma once
// A steady millisecond clock (GetTickCount64 on Windows, CLOCK_MONOTONIC elsewhere); only
// differences between two readings mean anything.

#include <cstdint>

namespace pellmar {

std::int64_t SteadyTickCount();

}  // namespace pellmar
