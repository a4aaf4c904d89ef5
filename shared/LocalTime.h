#pragma once
// The machine's local date and time, read in one place for every program: the failure logs
// stamp their lines with it and the server its login records. GetLocalTime on Windows,
// localtime_r elsewhere.

#include <string>

namespace pellmar {

// A local date and time to the second.
struct LocalDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The machine's local date and time now.
LocalDateTime CurrentLocalTime();

// "YYYY-MM-DD hh:mm:ss", each part padded with zeros.
std::string DateTimeText(const LocalDateTime& time);

}  // namespace pellmar
