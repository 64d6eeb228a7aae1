#include <sys/ioctl.h>
#include <unistd.h>

#include "SystemFacts.h"

namespace vm430 {

// Asked at each redraw, so a window made narrower is followed.
int StandardOutputColumns() {
    struct winsize size {};
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace vm430
