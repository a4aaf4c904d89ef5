// Deciphering whatever arrives: a query cut out of received bytes, or a reply body. No crash, no
// sanitizer report; the result is always a text of the code page (or a failure value).

#include <cstdlib>
#include <string>

#include "shared/Cipher.h"
#include "shared/Codepage.h"
#include "shared/Text.h"
#include "shared/UpdateQuery.h"
#include "tools/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parts = pellmar::fuzz::SplitInput(data, size, 2);
    std::string_view received = parts[0], key = parts[1];

    std::string plain = pellmar::RunCipher(received, key);
    if (plain != "-1" && !pellmar::GbkToUtf8(plain)) {
        std::abort();  // a deciphered text always converts back
    }
    pellmar::ReadQueryName(received, key);

    // Whatever the plain text and key, enciphering and deciphering give it back (up to a zero
    // byte) unless it is no text of the code page.
    std::string cipherText = pellmar::RunCipher(received, key, true);
    if (cipherText != "-1") {
        std::string back = pellmar::RunCipher(cipherText, key);
        if (back != pellmar::CutAtZero(received)) {
            std::abort();
        }
    }
    return 0;
}
