#include <sys/random.h>

#include <cerrno>

#include "SystemRandom.h"

namespace vm430 {

// Blocks only until the kernel's pool is first seeded, early in boot.
bool SystemRandom::Fill(std::span<uint8_t> bytes) {
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace vm430
