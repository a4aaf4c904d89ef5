#pragma once
// The words of the library's forced-update question. They are kept enciphered with the default
// key in the program and deciphered just before a box shows them.

#include <string>

namespace pellmar {

struct QuestionText {
    std::string title;
    std::string text;
};

// The forced-update question at start-up (OK: update now; Cancel: end the program).
QuestionText ForcedUpdateQuestion();

}  // namespace pellmar
