/*
 * One ProgramTexts per process, created on the first call to Program().
 */
#include "shared/ProgramTexts.h"

namespace pellmar {

ProgramTexts& Program() {
    static ProgramTexts texts;
    return texts;
}

}  // namespace pellmar
