// The two remembered values: how a start reads them and how the window stores them.
#include <QFile>

#include "support/WindowFixture.h"

namespace vm430 {
namespace {

class SettingsTest : public WindowFixture {};

TEST_F(SettingsTest, ReadRulesAtStart) {
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file at all
        int32_t commNo;
        const char* languageName;
        int languageIndex;
    };
    // A file is loaded from the start of the stored values, so a string port stops the reading
    // before the language, even a valid one. A language of the wrong type leaves the port as read.
    // The language name is kept exactly as stored, but only an exact, case-sensitive match picks a
    // language index. The port is read as a signed 32-bit value with no range check, so ffffffff
    // gives -1 and 0x63 gives 99.
    const Case cases[] = {
        {"no file", nullptr, 0, "English", English},
        {"key without values", "", 0, "English", English},
        {"another key only",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"ScanCommNo\"=dword:00000004\n", 0,
         "English", English},
        {"both values", "\"ScanCommNo\"=dword:00000005\n\"LanguageFlag\"=\"ChineseBIG5\"\n", 5,
         "ChineseBIG5", ChineseBIG5},
        {"GB", "\"ScanCommNo\"=dword:00000002\n\"LanguageFlag\"=\"ChineseGB\"\n", 2, "ChineseGB",
         ChineseGB},
        {"port stored as a string stops the reading",
         "\"ScanCommNo\"=\"3\"\n\"LanguageFlag\"=\"ChineseGB\"\n", 0, "English", English},
        {"language in another letter case", "\"LanguageFlag\"=\"chinesebig5\"\n", 0, "chinesebig5",
         English},
        {"unknown language", "\"LanguageFlag\"=\"Klingon\"\n", 0, "Klingon", English},
        {"port without language", "\"ScanCommNo\"=dword:00000007\n", 7, "English", English},
        {"language of the wrong type keeps the port",
         "\"ScanCommNo\"=dword:00000009\n\"LanguageFlag\"=dword:00000001\n", 9, "English", English},
        {"no range test on the port",
         "\"ScanCommNo\"=dword:ffffffff\n\"LanguageFlag\"=\"ChineseGB\"\n", -1, "ChineseGB",
         ChineseGB},
        {"port beyond COM16 kept as stored", "\"ScanCommNo\"=dword:00000063\n", 99, "English",
         English},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a clean store, so no value carries over from the previous case.
        QFile::remove(SettingsPath());
        if (c.file != nullptr) {
            // A case that brings its own REGEDIT4 header is written as it stands. Every other case
            // gets the fixture's header prepended, so the text holds only the values under test.
            const bool ownLayout = QByteArray(c.file).startsWith("REGEDIT4");
            WriteSettings(ownLayout ? QByteArray(c.file) : QByteArray(kSettingsHeader) + c.file);
        }
        const QByteArray before = ReadSettings();
        TfrmModule& window = Start();
        EXPECT_EQ(State().CommNo, c.commNo);
        EXPECT_EQ(State().LanguageName, c.languageName);
        EXPECT_EQ(State().LanguageIndex, c.languageIndex);
        EXPECT_FALSE(State().SessionReady);
        EXPECT_EQ(window.pcDefault->currentWidget(), window.tsParameter);
        // The start message and the window title both follow the language index that was chosen,
        // not the stored name.
        EXPECT_EQ(window.pnMsg->text(), MessageText(Msg::StartScanModule, c.languageIndex));
        EXPECT_EQ(window.windowTitle(), MessageText(Msg::ToolsTitle, c.languageIndex));
        // Reading may neither create a missing store nor rewrite an existing one, byte for byte.
        EXPECT_EQ(QFile::exists(SettingsPath()), c.file != nullptr)
            << "reading must not create the store";
        EXPECT_EQ(ReadSettings(), before) << "reading must not change the store";
    }
}

TEST_F(SettingsTest, LanguageButtonStoresTheChoiceForTheNextStart) {
    TfrmModule& first = Start();
    // A language button writes its choice at once; nothing waits for exit.
    first.btnBIG5->click();
    EXPECT_TRUE(ReadSettings().contains("\"LanguageFlag\"=\"ChineseBIG5\""))
        << ReadSettings().toStdString();

    TfrmModule& second = Start();
    EXPECT_EQ(State().LanguageIndex, ChineseBIG5);
    EXPECT_EQ(second.btnScan->text(), QStringLiteral("掃描模組"));

    // The language already in use is stored again.
    QFile::remove(SettingsPath());
    // With the store removed, clicking the language already in use must still write it.
    second.btnBIG5->click();
    EXPECT_TRUE(ReadSettings().contains("\"LanguageFlag\"=\"ChineseBIG5\""));
}

TEST_F(SettingsTest, SavedPortKeepsTheLanguageAndComesBack) {
    WriteSettings(QByteArray(kSettingsHeader) + "\"LanguageFlag\"=\"ChineseGB\"\n");
    TfrmModule& window = Start();
    State().CommNo = 12;
    // The port is appended after the values already stored, in eight lowercase hex digits, so 12
    // becomes dword:0000000c. The stored language line is kept as it was.
    window.SaveScanCommNo();
    EXPECT_EQ(ReadSettings(),
              QByteArray(kSettingsHeader) +
                  "\"LanguageFlag\"=\"ChineseGB\"\n\"ScanCommNo\"=dword:0000000c\n");

    Start();
    EXPECT_EQ(State().CommNo, 12);
    EXPECT_EQ(State().LanguageIndex, ChineseGB);
}

TEST_F(SettingsTest, StoreThatCannotBeWrittenChangesOnlyThisRun) {
    // A plain file is made where the store's directory would have to be. A store path inside it
    // can then never be created or written.
    const QString blocked = SettingsPath() + QStringLiteral(".blocker");
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = blocked + QStringLiteral("/settings.reg");

    TfrmModule& window = Start(unwritable);
    window.btnGB->click();
    // A store that cannot be written does not stop the choice from taking effect in this run. The
    // language, its name, the messages and the port all change in memory.
    EXPECT_EQ(State().LanguageIndex, ChineseGB);
    EXPECT_EQ(State().LanguageName, "ChineseGB");
    EXPECT_EQ(window.pnMsg->text(), QStringLiteral("请先扫描模组!"));
    State().CommNo = 4;
    window.SaveScanCommNo();
    EXPECT_EQ(State().CommNo, 4);

    // The next start finds no store, so it falls back to English and port 0.
    Start(unwritable);
    EXPECT_EQ(State().LanguageIndex, English);
    EXPECT_EQ(State().CommNo, 0);
}

}  // namespace
}  // namespace vm430
