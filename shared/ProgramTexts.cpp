#include "shared/ProgramTexts.h"

#include "shared/Files.h"

namespace pellmar {

ProgramTexts& Program() {
    static ProgramTexts texts;
    return texts;
}

void SetRunDirectory(std::string_view configFileName, std::string_view runDirectory) {
    ProgramTexts& texts = Program();
    texts.runDirectory = runDirectory.empty() ? ExecutableDirectory() : std::string(runDirectory);
    texts.configFilePath = JoinPath(texts.runDirectory, std::string(configFileName) + ".ini");
}

}  // namespace pellmar
