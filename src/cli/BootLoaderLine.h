#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "BootLoaderClient.h"
#include "Clock.h"
#include "SerialPort.h"
#include "WireTrace.h"

namespace vm430::cli {

// The module's boot loader on one port, through the download library's client bound to that
// port: nothing is ever sent to another port, so modules on other ports are updated beside it
// undisturbed. Its boot frames go into the tool's wire trace.
class BootLoaderLine {
public:
    // Blocks of the image the boot loader has taken, of all the image's blocks.
    using Progress = std::function<void(int blocksDone, int blocksAll)>;

    BootLoaderLine(SerialPorts& ports, Clock& clock, int comNo, Progress progress,
                   WireTrace& trace);

    // Asks the boot loader for its identity (and an application to restart into its boot
    // loader); true once the boot loader of the module's kind answered.
    bool ResetToIsp();
    // Begin, the blocks, Verify: true when the boot loader stored the image and its sum holds.
    bool Download(std::span<const uint8_t> image, uint16_t checksum);
    // Starts the application: true when the boot loader acknowledged.
    bool ResetToAp();

private:
    dfu::BootLoaderClient client_;
};

}  // namespace vm430::cli
