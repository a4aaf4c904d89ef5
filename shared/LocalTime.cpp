#include "shared/LocalTime.h"

#include <cstdio>

namespace pellmar {

std::string DateTimeText(const LocalDateTime& time) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
    return text;
}

}  // namespace pellmar
