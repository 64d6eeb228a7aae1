/*
 * Checks RegistryFile, which parses REGEDIT4 text into keys of named values and formats them back,
 * and FileSettingsStore, which reads and writes the values of the one key kKey in such a file on
 * disk. Parse classes each value as Integer for a dword, Text for a quoted string, or Other, which
 * is kept as written; Format writes keys and values in the order they were added. The store's
 * writes change only the one line for the value, or add a line or the key, and keep every other
 * byte. The store reads nothing from and writes nothing over a file that lacks the REGEDIT4
 * header, that is not a regular file, or that is a link owned by another user.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "FileSettingsStore.h"
#include "RegistryFile.h"

namespace vm430 {
namespace {

using Kind = SettingValue::Kind;

// Key names match regardless of case, as LayoutOfAnExport shows with its lowercase spelling.
constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools";

// EXPECT_NE records a missing key. A missing key or value returns a static placeholder of kind
// Other, so the caller's comparisons fail instead of dereferencing null.
const SettingValue& ValueOf(const RegistryFile& file, const char* name) {
    const RegistryFile::Key* key = file.FindKey(kKey);
    EXPECT_NE(key, nullptr);
    static const SettingValue missing{
        .name = "<missing>", .kind = Kind::Other, .integer = 0, .text = "<missing>"};
    const SettingValue* value = key != nullptr ? key->values.Find(name) : nullptr;
    return value != nullptr ? *value : missing;
}

TEST(RegistryFile, ValueForms) {
    struct Case {
        const char* line;
        Kind kind;
        uint32_t integer;
        const char* text;
    };
    // A dword takes one to eight hex digits after "dword:" in either case, with spaces allowed
    // around "=". Quoted text unescapes \" and \\. Nine digits, an empty or prefixed number, a
    // sign, hex data, an unclosed quote, a quote followed by more text and a bare number all stay
    // Other, with the text after "=" kept unchanged.
    const Case cases[] = {
        {R"("V"=dword:00000003)", Kind::Integer, 3, ""},
        {R"("V"=DWORD:FFFFFFFF)", Kind::Integer, 0xFFFFFFFF, ""},
        {R"("V" = dword:1a)", Kind::Integer, 0x1A, ""},
        {R"("V"="ChineseGB")", Kind::Text, 0, "ChineseGB"},
        {R"("V"="a \"quoted\" C:\\path")", Kind::Text, 0, R"(a "quoted" C:\path)"},
        {R"("V"="")", Kind::Text, 0, ""},
        {R"("V"="中文")", Kind::Text, 0, "中文"},
        // Anything else is a value of another type, kept as written.
        {R"("V"=dword:123456789)", Kind::Other, 0, "dword:123456789"},
        {R"("V"=dword:)", Kind::Other, 0, "dword:"},
        {R"("V"=dword:0x10)", Kind::Other, 0, "dword:0x10"},
        {R"("V"=dword:-1)", Kind::Other, 0, "dword:-1"},
        {R"("V"=hex:01,02)", Kind::Other, 0, "hex:01,02"},
        {R"("V"="unterminated)", Kind::Other, 0, R"("unterminated)"},
        {R"("V"="text" trailing)", Kind::Other, 0, R"("text" trailing)"},
        {R"("V"=3)", Kind::Other, 0, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const RegistryFile file =
            RegistryFile::Parse(std::string("REGEDIT4\n\n[") + kKey + "]\n" + c.line + "\n");
        const SettingValue& value = ValueOf(file, "V");
        EXPECT_EQ(value.kind, c.kind);
        EXPECT_EQ(value.integer, c.integer);
        EXPECT_EQ(value.text, c.text);
    }
}

TEST(RegistryFile, LayoutOfAnExport) {
    // A byte-order mark and CRLF line ends are accepted. The value before any key is dropped, and
    // comments and malformed lines are skipped. A continuation backslash joins "  03,04" onto the
    // Blob line without its leading spaces. "@" is the value with an empty name. The later section
    // with the same key adds to the first.
    const RegistryFile file = RegistryFile::Parse(
        "\xEF\xBB\xBFREGEDIT4\r\n"
        "\"Orphan\"=dword:00000001\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
        "\"ScanCommNo\"=dword:00000009\r\n"
        "[hkey_local_machine\\software\\vanto\\zolkan_tools]\r\n"
        "\"scancommno\"=dword:00000002\r\n"
        "\"Blob\"=hex:01,02,\\\r\n"
        "  03,04\r\n"
        "not a value line\r\n"
        "@=\"default\"\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools]\r\n"
        "\"LanguageFlag\"=\"ChineseBIG5\"\r\n");
    // Two keys: the other one and the tool key, whose two spellings merge.
    ASSERT_EQ(file.keys.size(), 2u);
    const SettingValue& port = ValueOf(file, "ScanCommNo");
    EXPECT_EQ(port.kind, Kind::Integer);
    // Value names match regardless of case, and the Other key's ScanCommNo of 9 does not leak into
    // the tool key.
    EXPECT_EQ(port.integer, 2u);
    EXPECT_EQ(ValueOf(file, "LanguageFlag").text, "ChineseBIG5");
    EXPECT_EQ(ValueOf(file, "Blob").text, "hex:01,02,03,04");
    EXPECT_EQ(ValueOf(file, "").text, "default");
    // The Orphan line comes before any key header, so it belongs to no key.
    EXPECT_EQ(file.FindKey(kKey)->values.Find("Orphan"), nullptr);
}

TEST(RegistryFile, FormatReadsBackTheSame) {
    RegistryFile file;
    SettingsKey& tool = file.FindOrAddKey(kKey).values;
    // 0x80000001 has its top bit set; it is written as 80000001, eight lowercase digits with no
    // sign.
    tool.FindOrAdd("ScanCommNo") = {
        .name = "ScanCommNo", .kind = Kind::Integer, .integer = 0x80000001u, .text = {}};
    tool.FindOrAdd("LanguageFlag") = {
        .name = "LanguageFlag", .kind = Kind::Text, .integer = 0, .text = R"(say "\hi\")"};
    tool.FindOrAdd("Blob") = {
        .name = "Blob", .kind = Kind::Other, .integer = 0, .text = "hex:00,ff"};
    file.FindOrAddKey("HKEY_LOCAL_MACHINE\\Software\\Other").values.FindOrAdd("X").text =
        "dword:zz";

    // Format begins with REGEDIT4 and a blank line, then writes each key in the order added, with
    // its values in their order.
    const std::string text = file.Format();
    EXPECT_TRUE(
        text.starts_with("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools]\n"
                         "\"ScanCommNo\"=dword:80000001\n"))
        << text;
    const RegistryFile again = RegistryFile::Parse(text);
    // Formatting the reparsed file gives back the same text, so the escapes in LanguageFlag and
    // the raw Other text survive a round trip.
    EXPECT_EQ(again.Format(), text);
    EXPECT_EQ(ValueOf(again, "LanguageFlag").text, R"(say "\hi\")");
    EXPECT_EQ(ValueOf(again, "Blob").kind, Kind::Other);
}

class FileSettingsStoreTest : public testing::Test {
protected:
    QString Path(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }

    static QByteArray Contents(const QString& path) {
        QFile file(path);
        // Unreadable or missing files read as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool SetContents(const QString& path, const char* text) {
        QFile file(path);
        // Succeeds only when every byte was written.
        return file.open(QIODevice::WriteOnly) && file.write(text) == qint64(qstrlen(text));
    }

    // Each test gets its own folder, removed with its contents when the test ends.
    QTemporaryDir folder_;
};

// ReadKey on a path under a missing folder yields nothing and creates neither the folder nor the
// file.
TEST_F(FileSettingsStoreTest, ReadingNeverCreatesAnything) {
    const QString path = Path("sub/settings.reg");
    FileSettingsStore store(path.toStdString());
    EXPECT_FALSE(store.ReadKey().has_value());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QDir(Path("sub")).exists());
}

// The first write creates the missing parent folders and the file; the dword is padded to eight
// hex digits, and values appear in the order written.
TEST_F(FileSettingsStoreTest, WriteCreatesTheFolderTheFileAndTheKey) {
    const QString path = Path("machine/vm430/settings.reg");
    FileSettingsStore store(path.toStdString());
    ASSERT_TRUE(store.WriteInteger("ScanCommNo", 3));
    ASSERT_TRUE(store.WriteText("LanguageFlag", "ChineseGB"));
    EXPECT_EQ(Contents(path),
              "REGEDIT4\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools]\n"
              "\"ScanCommNo\"=dword:00000003\n"
              "\"LanguageFlag\"=\"ChineseGB\"\n");
    // Other users of the serial ports read the same file.
    EXPECT_TRUE(QFile::permissions(path) & QFileDevice::ReadOther);
    // Only the settings file is in its folder: no temporary file remains.
    EXPECT_EQ(QDir(Path("machine/vm430")).entryList(QDir::Files), QStringList{"settings.reg"});
}

// The existing lowercase "scancommno" text value is replaced by an Integer under the same entry,
// which leaves two values, not three; the other key's value and the Other value stay.
TEST_F(FileSettingsStoreTest, WriteKeepsEverythingElseAndReplacesTheValueType) {
    const QString path = Path("settings.reg");
    ASSERT_TRUE(SetContents(path,
                            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"Keep\"=\"me\"\n\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools]\n"
                            "\"scancommno\"=\"3\"\n\"Odd\"=hex:01\n"));

    FileSettingsStore store(path.toStdString());
    ASSERT_TRUE(store.WriteInteger("ScanCommNo", 12));
    const RegistryFile file = RegistryFile::Parse(Contents(path).toStdString());
    ASSERT_NE(file.FindKey("HKEY_LOCAL_MACHINE\\Software\\Other"), nullptr);
    EXPECT_EQ(file.FindKey("HKEY_LOCAL_MACHINE\\Software\\Other")->values.Find("Keep")->text, "me");
    const std::optional<SettingsKey> key = store.ReadKey();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->values.size(), 2u);
    EXPECT_EQ(key->Find("ScanCommNo")->kind, Kind::Integer);
    EXPECT_EQ(key->Find("ScanCommNo")->integer, 12u);
    EXPECT_EQ(key->Find("Odd")->text, "hex:01");
}

// A rewrite changes the one value's line, or adds one line to the key, or adds the key at the
// end; every other byte (comments, continuation lines, lines of another program, line breaks)
// stays where it was.
TEST_F(FileSettingsStoreTest, ARewriteChangesOnlyTheValuesLine) {
    const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools]\n";
    const std::string theirs =
        "; exported by hand\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
        "\"Blob\"=hex:01,02,\\\n"
        "  03,04\n"
        "this line means nothing here\n";
    std::string foreign;
    // At least 64 KiB of comment lines, which the appended key must still follow.
    while (foreign.size() < 64 * 1024) {
        foreign += "; a line of someone else's notes, kept as it is\n";
    }
    struct Case {
        const char* name;
        std::string before;
        std::string after;  // with ScanCommNo set to 12
    };
    // Rules per case: the value's own line is rewritten; of two names that match ignoring case,
    // the last is rewritten; a new value goes right after the key's last value line, before the
    // comment; a missing key goes at the end after one empty line. The file's BOM and CRLF are
    // used for the new line, and a missing final line end is added. A last line ending in a
    // continuation backslash gets an empty line so it cannot join the new one. 12 is written as
    // 0000000c.
    const Case cases[] = {
        {"the value's line replaced",
         "REGEDIT4\n\n" + theirs + key + "\"ScanCommNo\"=dword:00000003\n; after\n",
         "REGEDIT4\n\n" + theirs + key + "\"ScanCommNo\"=dword:0000000c\n; after\n"},
        {"only the last of two lines of the name, the one that counts",
         "REGEDIT4\n" + key + "\"scancommno\"=\"3\"\n\"SCANCOMMNO\"=dword:3\n; x\n",
         "REGEDIT4\n" + key + "\"scancommno\"=\"3\"\n\"SCANCOMMNO\"=dword:0000000c\n; x\n"},
        {"a value added behind the key's last value",
         "REGEDIT4\n\n" + key + "\"LanguageFlag\"=\"ChineseGB\"\n; trailing\n\n" + theirs,
         "REGEDIT4\n\n" + key +
             "\"LanguageFlag\"=\"ChineseGB\"\n\"ScanCommNo\"=dword:0000000c\n; trailing\n\n" +
             theirs},
        {"the key added at the end", "REGEDIT4\n\n" + theirs + foreign,
         "REGEDIT4\n\n" + theirs + foreign + "\n" + key + "\"ScanCommNo\"=dword:0000000c\n"},
        {"a byte-order mark and CRLF kept, and taken for the new lines",
         "\xEF\xBB\xBFREGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools]\r\n"
         "\"LanguageFlag\"=\"English\"\r\n",
         "\xEF\xBB\xBFREGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools]\r\n"
         "\"LanguageFlag\"=\"English\"\r\n\"ScanCommNo\"=dword:0000000c\r\n"},
        {"a last line without its line break", "REGEDIT4\n" + key + "\"LanguageFlag\"=\"English\"",
         "REGEDIT4\n" + key + "\"LanguageFlag\"=\"English\"\n\"ScanCommNo\"=dword:0000000c\n"},
        {"a last line that runs on is ended by an empty line",
         "REGEDIT4\n" + key + "\"Folder\"=C:\\temp\\\\",
         "REGEDIT4\n" + key + "\"Folder\"=C:\\temp\\\\\n\n\"ScanCommNo\"=dword:0000000c\n"},
    };
    const QString path = Path("settings.reg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetContents(path, c.before.c_str()));
        FileSettingsStore store(path.toStdString());
        // Each case overwrites the file and uses a fresh store; a new read then finds 12.
        ASSERT_TRUE(store.WriteInteger("ScanCommNo", 12));
        EXPECT_EQ(Contents(path).toStdString(), c.after);
        ASSERT_TRUE(store.ReadKey().has_value());
        EXPECT_EQ(store.ReadKey()->Find("ScanCommNo")->integer, 12u);
    }
}

// A file without "REGEDIT4" on its first line is some other program's: the tool reads no
// settings from it and never writes over it.
TEST_F(FileSettingsStoreTest, AFileThatIsNotARegistryExportIsNeverReplaced) {
    // The cases: no REGEDIT4 at all, REGEDIT4 after an empty first line, REGEDIT5, plain notes,
    // and binary bytes. The binary literal is split so that "\x7f" does not run on into the hex
    // digits E and F.
    const char* const notOurs[] = {
        "[HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools]\n\"ScanCommNo\"=dword:00000003\n",
        "\nREGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools]\n"
        "\"LanguageFlag\"=\"ChineseGB\"\n",
        "REGEDIT5\n[HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools]\n"
        "\"ScanCommNo\"=dword:00000003\n",
        "# notes\nScanCommNo=3\n",
        "\x7f"
        "ELF\x02\x01\x01",
    };
    const QString path = Path("settings.reg");
    for (const char* text : notOurs) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(SetContents(path, text));
        FileSettingsStore store(path.toStdString());
        EXPECT_FALSE(store.ReadKey().has_value()) << "the defaults, as for a missing key";
        EXPECT_FALSE(store.WriteInteger("ScanCommNo", 5));
        EXPECT_FALSE(store.WriteText("LanguageFlag", "English"));
        // The file is left byte for byte, and no other file appears next to it.
        EXPECT_EQ(Contents(path).toStdString(), text);
        EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files), QStringList{"settings.reg"});
    }
}

// A value of another type can end in a backslash (a file's last line may end in two, of
// which the reader drops one). Written back as it is, that line would run on into the next.
TEST_F(FileSettingsStoreTest, AValueEndingInABackslashDoesNotSwallowTheNextLine) {
    // As file text this ends in two backslashes; the reader drops one, leaving C:\temp\.
    const QString path = Path("settings.reg");
    ASSERT_TRUE(SetContents(path,
                            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools]\n"
                            "\"Folder\"=C:\\temp\\\\"));
    FileSettingsStore store(path.toStdString());
    ASSERT_EQ(store.ReadKey()->Find("Folder")->text, "C:\\temp\\");

    // Both writes go after the value that ends in a backslash; the later read finds all three
    // values with Folder unchanged.
    ASSERT_TRUE(store.WriteInteger("ScanCommNo", 3));
    ASSERT_TRUE(store.WriteText("LanguageFlag", "ChineseGB"));
    const std::optional<SettingsKey> key = store.ReadKey();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->values.size(), 3u);
    EXPECT_EQ(key->Find("Folder")->text, "C:\\temp\\");
    ASSERT_NE(key->Find("ScanCommNo"), nullptr);
    EXPECT_EQ(key->Find("ScanCommNo")->integer, 3u);
    ASSERT_NE(key->Find("LanguageFlag"), nullptr);
    EXPECT_EQ(key->Find("LanguageFlag")->text, "ChineseGB");
    const RegistryFile file = RegistryFile::Parse(Contents(path).toStdString());
    // Formatting after reparsing is stable, so the written Folder line does not run on into the
    // next.
    EXPECT_EQ(RegistryFile::Parse(file.Format()).Format(), file.Format());
}

TEST_F(FileSettingsStoreTest, WhatCannotBeWrittenFailsAndLeavesNoTrace) {
    // A plain file where the folder should be: no one, not even root, can create the store.
    QFile blocker(Path("blocker"));
    // A plain file where the folder should be makes the store's path unreachable, so both the
    // write and the read fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FileSettingsStore unreachable(Path("blocker/settings.reg").toStdString());
    EXPECT_FALSE(unreachable.WriteInteger("ScanCommNo", 1));
    EXPECT_FALSE(unreachable.ReadKey().has_value());

    // Something that exists but can't be read as a file is never replaced.
    ASSERT_TRUE(QDir().mkpath(Path("folder.reg/inside")));
    // A directory with content in the file's place is neither read as the store nor replaced by a
    // write.
    FileSettingsStore notAFile(Path("folder.reg").toStdString());
    EXPECT_FALSE(notAFile.WriteText("LanguageFlag", "English"));
    EXPECT_TRUE(QDir(Path("folder.reg/inside")).exists());

    // A line break would split the value across lines of the layout.
    FileSettingsStore store(Path("settings.reg").toStdString());
    // Text with a line break is refused before anything is written, so the file is never created.
    EXPECT_FALSE(store.WriteText("LanguageFlag", "English\n[Injected]"));
    EXPECT_FALSE(QFile::exists(Path("settings.reg")));
}

// The settings folder is shared by a group; a link in the file's place is followed only when
// the user running the tool made it.
TEST_F(FileSettingsStoreTest, ALinkIsFollowedOnlyWhenTheUserOwnsIt) {
    const QByteArray stored =
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools]\n"
        "\"ScanCommNo\"=dword:00000005\n";
    QFile target(Path("elsewhere.reg"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(stored);
    target.close();
    // A relative link, resolved against the folder that holds it, pointing to the file that holds
    // ScanCommNo 5.
    ASSERT_TRUE(QFile::link(QStringLiteral("elsewhere.reg"), Path("settings.reg")));

    FileSettingsStore own(Path("settings.reg").toStdString());
    ASSERT_TRUE(own.ReadKey().has_value());
    EXPECT_EQ(own.ReadKey()->Find("ScanCommNo")->integer, 5u);
    // Writing through the user's own link changes the target's contents and keeps the link.
    ASSERT_TRUE(own.WriteInteger("ScanCommNo", 7));
    EXPECT_TRUE(Contents(Path("elsewhere.reg")).contains("dword:00000007"));
    EXPECT_TRUE(QFileInfo(Path("settings.reg")).isSymLink()) << "the link itself stays";

    // chown -h changes the owner of the link itself, not of its target, to another uid; without
    // root this fails and the rest is skipped.
    if (QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-h"), QStringLiteral("65534"),
                                                    Path("settings.reg")}) != 0) {
        GTEST_SKIP() << "giving the link to another user needs root";
    }
    const QByteArray before = Contents(Path("elsewhere.reg"));
    FileSettingsStore foreign(Path("settings.reg").toStdString());
    // A link owned by another user is not followed: nothing is read and nothing is written.
    EXPECT_FALSE(foreign.ReadKey().has_value());
    EXPECT_FALSE(foreign.WriteInteger("ScanCommNo", 9));
    EXPECT_EQ(Contents(Path("elsewhere.reg")), before);
    EXPECT_TRUE(QFileInfo(Path("settings.reg")).isSymLink());
    // The two entries are the target and the link.
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::System).size(), 2)
        << "no temporary file left behind";
}

// A pipe in the file's place would block a reader that waits for a writer.
TEST_F(FileSettingsStoreTest, APipeInTheFilesPlaceReadsAsUnreadable) {
    // mkfifo makes a named pipe with no writer; ReadKey must return without blocking and report
    // nothing.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {Path("settings.reg")}), 0);
    FileSettingsStore store(Path("settings.reg").toStdString());
    EXPECT_FALSE(store.ReadKey().has_value());
    EXPECT_FALSE(store.WriteInteger("ScanCommNo", 1)) << "what could not be read is kept";
}

}  // namespace
}  // namespace vm430
