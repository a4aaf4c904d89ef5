#pragma once
// The program-wide texts shared by the window programs and the headless server. They are set
// on the main thread during start-up and only read afterwards.

#include <string>
#include <string_view>

namespace pellmar {

struct ProgramTexts {
    // Default title of TimedMessageBox.
    std::string messageTitle = "提示信息：";
    // Directory of the running program file, without a trailing separator.
    std::string runDirectory;
    // runDirectory, a separator, the configuration file name and ".ini".
    std::string configFilePath;
};

ProgramTexts& Program();

// Sets runDirectory (to `runDirectory`, or the program's own directory when empty) and
// configFilePath for the configuration file name.
void SetRunDirectory(std::string_view configFileName = "配置文件", std::string_view runDirectory = {});

}  // namespace pellmar
