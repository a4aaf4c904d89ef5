#pragma once
// How the updater starts the new program: always with the rights of the user at the desktop,
// never with the administrator rights an updater may have been given to write the program's
// folder. An updater without those rights runs with the user's own and starts the program as it
// is; one with them starts it with the token of the desktop shell (explorer), which is what the
// user runs everything else with, as the platform recommends; and when that token cannot be had,
// the program is not started at all and the user is asked to start it.

namespace pellmar {

enum class RelaunchWay {
    kAsItself,        // the updater's own rights are the user's: started through the shell
    kAsDesktopUser,   // with the desktop shell's token
    kLeaveToTheUser,  // not started: the final text asks the user to start the program
};

// `elevated`: the updater's token carries administrator rights that the desktop's does not
// (an elevated token); `desktopTokenFound`: the desktop shell's process and token were reached.
RelaunchWay DecideRelaunch(bool elevated, bool desktopTokenFound);

// The final text when the new program is left to the user to start.
inline constexpr char kStartItYourselfText[] = "更新完成，请重新运行软件。";

}  // namespace pellmar
