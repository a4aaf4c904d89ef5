#include "updater/Relaunch.h"

namespace pellmar {

RelaunchWay DecideRelaunch(bool elevated, bool desktopTokenFound) {
    if (!elevated) {
        return RelaunchWay::kAsItself;
    }
    // Starting the program as the updater would hand the user's program administrator rights.
    return desktopTokenFound ? RelaunchWay::kAsDesktopUser : RelaunchWay::kLeaveToTheUser;
}

}  // namespace pellmar
