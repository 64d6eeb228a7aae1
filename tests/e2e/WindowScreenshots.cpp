// Pictures of the window in each language, for people to look at (kept in the build tree).
#include <QDir>
#include <QPixmap>
#include <QTest>

#include "support/FirmwareFiles.h"
#include "support/ModuleFixture.h"

namespace vm430 {
namespace {

class WindowScreenshots : public ModuleFixture {
protected:
    void Save(QWidget& widget, const QString& name, const QSize& size) {
        const QString folder = QStringLiteral(VM430_SCREENSHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QPixmap picture = widget.grab();
        EXPECT_EQ(picture.size(), size);
        const QString path = folder + QStringLiteral("/%1.png").arg(name);
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }
};

TEST_F(WindowScreenshots, EveryLanguageAndEveryPage) {
    TfrmModule& window = StartWithPort(3);
    Plug(3);
    const QSize client(666, 687);
    const std::pair<QPushButton*, const char*> languages[] = {
        {window.btnEng, "english"}, {window.btnGB, "chinese-gb"}, {window.btnBIG5, "chinese-big5"}};
    for (const auto& [button, name] : languages) {
        QTest::mouseClick(button, Qt::LeftButton);
        Save(window, QStringLiteral("window-%1").arg(QLatin1String(name)), client);
        window.btnScan->click();
        Save(window, QStringLiteral("window-%1-scanned").arg(QLatin1String(name)), client);
    }
    window.btnEng->click();
    window.btnScan->click();
    // The parameter page on its own, as the scan left it.
    Save(*window.tsParameter, QStringLiteral("window-english-parameters"),
         window.tsParameter->size());
    window.pcDefault->setCurrentWidget(window.tsFirmware);
    // The firmware page after an update, with the download library's results scripted.
    const QString file = QStringLiteral("/media/usb/VM430-QA7-V1.10.ZFW");
    Platform().files.Stored[file] = {ZfwFile(CountingImage(kMaxImageLength)), {}};
    Platform().fileDialog.Answers.push_back(file);
    window.btnFile->click();
    window.btnFirmware->click();
    Save(window, QStringLiteral("window-english-firmware"), client);
    // The user-data page is never offered to the user; its picture shows what is built.
    window.pcDefault->setTabVisible(window.pcDefault->indexOf(window.tsUser), true);
    window.pcDefault->setCurrentWidget(window.tsUser);
    window.btnScan->click();
    Save(window, QStringLiteral("window-english-user-data"), client);
}

}  // namespace
}  // namespace vm430
