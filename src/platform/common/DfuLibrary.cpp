/*
 * Passes each DownloadLibrary call straight to the matching libDFU function and returns its result
 * code unchanged; the class keeps no state of its own.
 */
#include "DfuLibrary.h"
#include "DFU.h"

namespace vm430 {

int32_t DfuLibrary::ResetToIsp(uint32_t bootLoaderId, uint32_t bootLoaderKey) {
    return DFU_Reset_To_ISP(bootLoaderId, bootLoaderKey);
}

int32_t DfuLibrary::Download(const uint8_t* image, uint32_t address, uint32_t length,
                             uint32_t checksum) {
    return DFU_Download(image, address, length, checksum);
}

int32_t DfuLibrary::ResetToAp() {
    return DFU_Reset_To_AP();
}

}  // namespace vm430
