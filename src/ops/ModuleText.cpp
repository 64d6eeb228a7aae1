/*
 * Converts between module text fields and QString in the system's local 8-bit encoding: incoming
 * bytes are cut at the first zero byte, and outgoing text is copied into a zero-filled 16-byte
 * array.
 */
#include "ModuleText.h"

#include <QByteArray>
#include <algorithm>

namespace vm430 {

QString TextFromModule(std::span<const uint8_t> bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    const auto length = static_cast<qsizetype>(end - bytes.begin());
    return QString::fromLocal8Bit(reinterpret_cast<const char*>(bytes.data()), length);
}

QString TextFromModule(std::string_view bytes) {
    return TextFromModule(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::array<uint8_t, 16> TextField16(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::array<uint8_t, 16> field{};
    // Longer text is cut after 16 bytes, so a 20-byte text keeps bytes 0 to 15.
    const auto count = std::min<size_t>(static_cast<size_t>(bytes.size()), field.size());
    std::copy_n(reinterpret_cast<const uint8_t*>(bytes.constData()), count, field.begin());
    return field;
}

}  // namespace vm430
