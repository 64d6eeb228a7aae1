// Pictures of the window in each language, for people to look at (kept in the build tree).
#include <QDir>
#include <QPixmap>
#include <QTest>

#include "../support/WindowFixture.h"

namespace vm430 {
namespace {

class WindowScreenshots : public WindowFixture {};

TEST_F(WindowScreenshots, OnePicturePerLanguage) {
    TfrmModule& window = Start();
    const QString folder = QStringLiteral(VM430_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::pair<QPushButton*, const char*> languages[] = {
        {window.btnEng, "english"}, {window.btnGB, "chinese-gb"}, {window.btnBIG5, "chinese-big5"}};
    for (const auto& [button, name] : languages) {
        QTest::mouseClick(button, Qt::LeftButton);
        const QPixmap picture = window.grab();
        EXPECT_EQ(picture.size(), QSize(666, 687));
        const QString path = folder + QStringLiteral("/window-%1.png").arg(QLatin1String(name));
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }
}

}  // namespace
}  // namespace vm430
