#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "FirmwareFile.h"

namespace vm430 {

// A .ZFW file's bytes: the magic as given, filler to 16 bytes, then the image scrambled.
inline QByteArray ZfwFile(const std::vector<uint8_t>& image,
                          const QByteArray& magic = "VM430-QA7") {
    QByteArray file = magic.leftJustified(kFirmwareHeaderSize, '\x01', true);
    for (size_t i = 0; i < image.size(); ++i) {
        file.append(static_cast<char>(image[i] ^ FirmwareKey[i % FirmwareKey.size()]));
    }
    return file;
}

// An image whose bytes count up from start.
inline std::vector<uint8_t> CountingImage(size_t length, uint8_t start = 0) {
    std::vector<uint8_t> image(length);
    for (size_t i = 0; i < length; ++i) {
        image[i] = static_cast<uint8_t>(start + i * 7);
    }
    return image;
}

}  // namespace vm430
