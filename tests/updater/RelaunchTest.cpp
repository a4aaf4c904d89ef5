// Which rights the new program gets: never the administrator rights that the updater may have
// been given to write the program's folder. Wine runs every program as the same user, so the
// difference cannot be seen end to end; the decision is tested here.

#include "updater/Relaunch.h"

#include <gtest/gtest.h>

namespace pellmar {
namespace {

TEST(RelaunchTest, AnElevatedUpdaterNeverStartsTheProgramWithItsOwnRights) {
    struct Case {
        bool elevated;
        bool desktopTokenFound;
        RelaunchWay way;
    } cases[] = {
        {false, false, RelaunchWay::kAsItself},
        {false, true, RelaunchWay::kAsItself},
        {true, true, RelaunchWay::kAsDesktopUser},
        // The trap: without the desktop's token, an elevated updater must not fall back to
        // starting the program itself.
        {true, false, RelaunchWay::kLeaveToTheUser},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideRelaunch(c.elevated, c.desktopTokenFound), c.way)
            << "elevated " << c.elevated << ", desktop token " << c.desktopTokenFound;
    }
}

}  // namespace
}  // namespace pellmar
