#pragma once
// Bytes from the operating system's secure random source (BCryptGenRandom / getrandom).

#include <cstddef>

namespace pellmar {

// Fills out[0..size) with random bytes; false when the source failed.
bool FillRandomBytes(unsigned char* out, std::size_t size);

}  // namespace pellmar
