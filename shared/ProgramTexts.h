#pragma once
// The program-wide texts shared by the window programs and the headless server. They are set
// on the main thread during start-up and only read afterwards.

#include <string>
#include <string_view>

namespace pellmar {

struct ProgramTexts {
    // Default title of TimedMessageBox.
    std::string messageTitle = "提示信息：";
};

ProgramTexts& Program();

}  // namespace pellmar
