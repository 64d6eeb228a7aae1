#pragma once

// The firmware-download library: three calls that take a VM430-QA7 module from its application
// into its boot loader, write an image into it, and start the application again. They block
// the calling thread, may be called from any thread (one call at a time), and print nothing of
// their own: only the wire trace, when the environment variable VM430_TRACE asks for it.

#include <cstdint>

#include "dfu_export.h"

extern "C" {

// Finds the module (the stored COM port first, then COM1 to COM16), restarts it into its boot
// loader if it still runs its application, and checks the boot loader's identity. 1 when a
// boot loader with this identity is ready; 0 otherwise, and a module restarted into a boot
// loader of another identity is started again into its application.
DFU_EXPORT int32_t DFU_Reset_To_ISP(uint32_t bootLoaderId, uint32_t bootLoaderKey);

// Writes length bytes of image from address (only 0 is accepted) into the boot loader, which
// then compares the 16-bit sum of what it stored with checksum. Non-zero only when all of it
// holds. An empty image is refused.
DFU_EXPORT int32_t DFU_Download(const uint8_t* image, uint32_t address, uint32_t length,
                                uint32_t checksum);

// Starts the application, which the boot loader does only with a verified image; otherwise
// the module stays in its boot loader, ready for another download. 1 when it started.
DFU_EXPORT int32_t DFU_Reset_To_AP(void);
}
