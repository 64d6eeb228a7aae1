// Texts between the window and the module: what the module sent, and the 16-byte fields.
#include <gtest/gtest.h>

#include "ModuleText.h"
#include "support/QtPrinters.h"

namespace vm430 {
namespace {

using Field = std::array<uint8_t, 16>;

Field FieldOf(std::string_view bytes) {
    Field field{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), field.size()), field.begin());
    return field;
}

TEST(ModuleText, SixteenByteFields) {
    EXPECT_EQ(TextField16(QString()), Field{});
    EXPECT_EQ(TextField16(QStringLiteral("1234")), FieldOf("1234"));
    EXPECT_EQ(TextField16(QStringLiteral("2744181061244096")), FieldOf("2744181061244096"));
    EXPECT_EQ(TextField16(QStringLiteral("2744181061244096XYZ")), FieldOf("2744181061244096"))
        << "the first 16 bytes, no terminating zero";
    // Six Chinese characters are 18 bytes in UTF-8: the field takes the first 16.
    EXPECT_EQ(TextField16(QStringLiteral("自订资料自订")),
              FieldOf("\xE8\x87\xAA\xE8\xAE\xA2\xE8\xB5\x84\xE6\x96\x99\xE8\x87\xAA\xE8"));
}

TEST(ModuleText, TextFromModuleEndsAtTheFirstZeroOrTheEnd) {
    const uint8_t bytes[] = {'Q', 'A', '7', 0, '5', '6'};
    EXPECT_EQ(TextFromModule(bytes), QStringLiteral("QA7"));
    EXPECT_EQ(TextFromModule(std::span(bytes).subspan(4)), QStringLiteral("56"));
    EXPECT_EQ(TextFromModule(std::span(bytes).first(0)), QString());
}

}  // namespace
}  // namespace vm430
