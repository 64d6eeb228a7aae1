#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "FirmwareFile.h"

namespace vm430::cli {

// A .ZFW file as update and inspect take it: the image as the module will get it, and what a
// person or a record needs to tell one image from another.
struct FirmwareInput {
    std::string path;
    LoadedFirmware firmware;
    FirmwareHeader header;
    uint64_t fileLength = 0;
    uint64_t ignoredBytes = 0;  // past the most the module takes
    std::string sha256;         // of the descrambled image, in hexadecimal

    std::span<const uint8_t> Image() const {
        return std::span(firmware.FirmwareImage).first(firmware.ImageLength);
    }
};

// Reads the file; nothing, with the reason in error, when it is missing, unreadable, not a
// regular file (a pipe is never waited on), not a .ZFW or without an image.
std::unique_ptr<FirmwareInput> LoadFirmwareInput(const std::string& path, std::string& error);

// SHA-256 in lower-case hexadecimal.
std::string Sha256Hex(std::span<const uint8_t> bytes);

}  // namespace vm430::cli
