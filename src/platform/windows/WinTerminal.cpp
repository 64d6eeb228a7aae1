#include <windows.h>

#include "SystemFacts.h"

namespace vm430 {

// Asked at each redraw, so a window made narrower is followed.
int StandardOutputColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        return 0;
    }
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace vm430
