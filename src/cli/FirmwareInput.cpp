/*
 * Loads a .ZFW file into a FirmwareInput, refusing it with a readable reason at the first failed
 * check, and hashes its image.
 */
#include "FirmwareInput.h"

#include <cstdio>

#include "Crypto.h"
#include "RegularFile.h"

namespace vm430::cli {

namespace {

std::string RefusalText(FileRefusal refusal) {
    switch (refusal) {
        case FileRefusal::Missing:
            return "there is no such file";
        case FileRefusal::NotRegular:
            return "it is not a regular file";
        default:
            return "it cannot be read";
    }
}

}  // namespace

std::unique_ptr<FirmwareInput> LoadFirmwareInput(const std::string& path, std::string& error) {
    FileRefusal refusal = FileRefusal::None;
    const std::unique_ptr<ReadableFile> file = OpenRegularFile(path, refusal);
    if (!file) {
        error = path + ": " + RefusalText(refusal);
        return nullptr;
    }
    auto input = std::make_unique<FirmwareInput>();
    input->path = path;
    // A length that cannot be read counts as 0.
    input->fileLength = file->Length().value_or(0);
    if (!ReadFirmwareFile(*file, input->firmware, input->header)) {
        error = path + ": it cannot be read";
        return nullptr;
    }
    if (!input->header.HasMagic()) {
        error = path + ": not a .ZFW firmware file (it does not start with " +
                std::string(kFirmwareMagic) + ")";
        return nullptr;
    }
    if (input->firmware.ImageLength == 0) {
        error = path + ": the file holds no image";
        return nullptr;
    }
    // Counts the bytes past the header and the image; for example, a file 10 bytes longer than
    // header plus image gives 10.
    input->ignoredBytes = input->fileLength - kFirmwareHeaderSize - input->firmware.ImageLength;
    // The digest covers only the first ImageLength bytes, as Image() returns them.
    input->sha256 = Sha256Hex(input->Image());
    return input;
}

std::string Sha256Hex(std::span<const uint8_t> bytes) {
    std::string hex;
    for (const uint8_t byte : Sha256(bytes)) {
        char pair[3];
        // Two lower-case digits per byte, so a 32-byte digest gives 64 characters; pair holds the
        // two digits and the terminator.
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

}  // namespace vm430::cli
