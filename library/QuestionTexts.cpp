#include "library/QuestionTexts.h"

#include "shared/Cipher.h"

namespace pellmar {
namespace {

// Cipher texts made once with the default key. Their words:
//   forced title  "软件强制更新"
//   forced text   "发现软件的新版本，必须安装新版本后才能继续使用。\r\n是否现在更新？"
// A change of the default key's source text needs them made anew.
constexpr char kForcedTitle[] = "U2FsdGVkX1/IWw+jtG0qtiQRxNlIxM5pZtFH2khtr5Qlyg==";
constexpr char kForcedText[] =
    "U2FsdGVkX18LqzqxhXzNnFHNjTUOgv4TVBahRKB4UJBeZB6bI0ekfYZk5xBiTyODLOewR5sl6S1lDVy6EbNGFuKRWJnkuj43Y6cTX9Yi"
    "mU+"
    "vF0kzvEkd2tM2Mc3A2m9atalotJXZfzxoEKwkYps/";

}  // namespace

QuestionText ForcedUpdateQuestion() {
    return {RunCipher(kForcedTitle), RunCipher(kForcedText)};
}

}  // namespace pellmar
