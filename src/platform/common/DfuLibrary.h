#pragma once

#include "DownloadLibrary.h"

namespace vm430 {

// libDFU, the shared library beside the executable.
class DfuLibrary final : public DownloadLibrary {
public:
    int32_t ResetToIsp(uint32_t bootLoaderId, uint32_t bootLoaderKey) override;
    int32_t Download(const uint8_t* image, uint32_t address, uint32_t length,
                     uint32_t checksum) override;
    int32_t ResetToAp() override;
};

}  // namespace vm430
