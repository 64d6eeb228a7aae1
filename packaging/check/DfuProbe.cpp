// Built by scripts/package --check against the installed header and library: puts the module
// into its boot loader through libDFU, the way the tool starts a firmware update.
#include <DFU.h>

#include <cstdio>

int main() {
    constexpr uint32_t kBootLoaderId = 0x9506;
    constexpr uint32_t kBootLoaderKey = 0x824D;
    const int32_t ready = DFU_Reset_To_ISP(kBootLoaderId, kBootLoaderKey);
    std::printf("DFU_Reset_To_ISP: %d\n", static_cast<int>(ready));
    return ready == 1 ? 0 : 1;
}
