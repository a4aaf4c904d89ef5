#include <windows.h>

#include "library/LibraryPlatform.h"
#include "library/QuestionTexts.h"
#include "library/UpdaterImage.h"
#include "shared/SystemError.h"
#include "shared/win/ShellOpen.h"
#include "shared/win/WindowTexts.h"

namespace pellmar::library {

bool AskForcedUpdate() {
    const QuestionText question = ForcedUpdateQuestion();
    return win::MessageBoxGbk(nullptr, question.text, question.title,
                              MB_OKCANCEL | MB_ICONINFORMATION | MB_TASKMODAL) == IDOK;
}

bool StartUpdater(const std::string& updaterPath, const std::string& parameters, long long& error) {
    if (win::ShellOpen(nullptr, updaterPath, parameters)) {
        return true;
    }
    error = LastSystemError();
    return false;
}

bool StartUpdaterElevated(const std::string& updaterPath, const std::string& parameters,
                          const std::string& workingDirectory, bool& refusedByUser, long long& error) {
    DWORD shellError = ERROR_SUCCESS;
    const bool started = win::ShellRunAsAdministrator(updaterPath, parameters, workingDirectory, shellError);
    refusedByUser = !started && shellError == ERROR_CANCELLED;
    error = shellError;
    return started;
}

void ShowHandOffFailure(const std::string& title, const std::string& text) {
    win::MessageBoxGbk(nullptr, text, title, MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

std::string_view CarriedUpdater() {
    return UpdaterImage();
}

}  // namespace pellmar::library
