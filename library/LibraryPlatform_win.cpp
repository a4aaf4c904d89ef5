#include <windows.h>

#include "client/QuestionTexts.h"
#include "client/UpdaterImage.h"
#include "library/LibraryPlatform.h"
#include "shared/win/ShellOpen.h"
#include "shared/win/WindowTexts.h"

namespace pellmar::library {

bool AskForcedUpdate() {
    const QuestionText question = ForcedUpdateQuestion();
    return win::MessageBoxGbk(nullptr, question.text, question.title,
                              MB_OKCANCEL | MB_ICONINFORMATION | MB_TASKMODAL) == IDOK;
}

bool StartUpdater(const std::string& updaterPath, const std::string& parameters) {
    return win::ShellOpen(nullptr, updaterPath, parameters);
}

std::string_view CarriedUpdater() {
    return UpdaterImage();
}

}  // namespace pellmar::library
