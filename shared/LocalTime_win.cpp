#include <windows.h>

#include "shared/LocalTime.h"

namespace pellmar {

LocalDateTime CurrentLocalTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

}  // namespace pellmar
