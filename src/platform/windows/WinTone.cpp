// Windows sound output: the system's own tone generator.
#include <windows.h>

#include "Sound.h"

namespace vm430 {

bool PlayTone(uint32_t hz, uint32_t ms) {
    return ::Beep(hz, ms) != 0;
}

}  // namespace vm430
