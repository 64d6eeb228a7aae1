/*
 * Checks the helpers that name and find serial ports: parsing "baud,parity,data,stop" text into
 * LineSettings, ordering Linux tty names, mapping Windows COM numbers to device names and back,
 * and the per-user port folder that holds COMn symbolic links. PortFolderTest points
 * XDG_RUNTIME_DIR at a fresh QTemporaryDir in SetUp and restores the saved value in TearDown, so
 * PortFolderPath resolves inside that folder. The link tests call EnsurePortFolder first.
 * LinkPort, UnlinkPort, LinkedDevice and ComPortDevice then act on the COMn links inside it.
 * LinkPort and LinkedDevice refuse a folder that is not trusted.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "DesktopSession.h"
#include "LineSettings.h"
#include "PortFolder.h"
#include "SerialPortNames.h"

namespace vm430 {

// gtest finds this overload through the namespace of LineSettings and uses it to print a failing
// case; the enum fields are cast to int so they print as numbers.
void PrintTo(const LineSettings& line, std::ostream* out) {
    *out << line.baud << " parity " << static_cast<int>(line.parity) << " data " << line.dataBits
         << " stop " << static_cast<int>(line.stopBits);
}

namespace {

namespace fs = std::filesystem;

TEST(LineSettingsText, FieldsThatParse) {
    struct Case {
        const char* text;
        LineSettings line;
    };
    // Parity letters match in either case, spaces and tabs around any field are ignored, stop bits
    // may be 1, 1.5 or 2, and a baud rate such as 250000 is accepted as well as the common ones.
    const Case cases[] = {
        {"115200,n,8,1", {115200, Parity::None, 8, StopBits::One}},
        {" 9600 , E , 7 , 2 ", {9600, Parity::Even, 7, StopBits::Two}},
        {"300,o,5,1.5", {300, Parity::Odd, 5, StopBits::OneAndHalf}},
        {"57600,M,6,1", {57600, Parity::Mark, 6, StopBits::One}},
        {"\t1200,s,8,2\t", {1200, Parity::Space, 8, StopBits::Two}},
        {"250000,N,8,1", {250000, Parity::None, 8, StopBits::One}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<LineSettings> line = ParseLineSettings(c.text);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c.line);
    }
}

TEST(LineSettingsText, AnythingElseIsNothing) {
    // Rejected: fewer or more than four fields, a trailing comma, an empty field, and a baud rate
    // that is zero, signed, fractional, too large or not digits. Also rejected: parity that is
    // empty, an unknown letter or a word, data bits of 4 or 9, stop bits of 0, 3 or "1.0", another
    // separator, and a space inside a number.
    for (const char* text : {"",
                             "115200",
                             "115200,n,8",
                             "115200,n,8,1,",
                             "115200,n,8,1,1",
                             ",n,8,1",
                             "0,n,8,1",
                             "-9600,n,8,1",
                             "+9600,n,8,1",
                             "9600.5,n,8,1",
                             "99999999999,n,8,1",
                             "fast,n,8,1",
                             "115200,,8,1",
                             "115200,x,8,1",
                             "115200,no,8,1",
                             "115200,n,4,1",
                             "115200,n,9,1",
                             "115200,n,8,0",
                             "115200,n,8,3",
                             "115200,n,8,1.0",
                             "115200;n;8;1",
                             "115 200,n,8,1"}) {
        // The quotes make an empty text visible in the failure message.
        EXPECT_EQ(ParseLineSettings(text), std::nullopt) << '"' << text << '"';
    }
}

TEST(SerialPortOrder, AdaptersThenModemsThenUartsInNumericOrderWithoutTheConsole) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* what;
        Names names;
        Names console;
        Names ordered;
    };
    // ttyUSB names come first, then ttyACM, then ttyS, each group sorted by numeric value, so
    // ttyUSB2 precedes ttyUSB10. Names in the console list are dropped even from the adapter
    // group. Every other name is dropped too, including a kind's prefix with no number, a trailing
    // letter or a negative number.
    const Case cases[] = {
        {"groups and numbers",
         {"ttyS1", "ttyUSB10", "ttyACM0", "ttyUSB2", "ttyS10", "ttyS2", "ttyACM1", "ttyUSB0"},
         {},
         {"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyACM1", "ttyS1", "ttyS2", "ttyS10"}},
        {"console left out",
         {"ttyS0", "ttyS1", "ttyUSB0"},
         {"tty0", "ttyS0"},
         {"ttyUSB0", "ttyS1"}},
        {"console on an adapter", {"ttyUSB0", "ttyUSB1"}, {"ttyUSB0"}, {"ttyUSB1"}},
        {"other kinds left out",
         {"ttyAMA0", "rfcomm0", "pts/3", "ttyUSB", "ttyS1x", "ttySx", "ttyACM-1", "ttyS3"},
         {},
         {"ttyS3"}},
        {"nothing", {}, {"ttyS0"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OrderSerialPorts(c.names, c.console), c.ordered);
    }
}

// Every COM number a Windows machine may have opens by its device name, not only the scan's 1 to
// 16; there is no COM0.
TEST(WindowsComDevice, EveryPositiveNumberHasItsDeviceName) {
    // The C++ literal "\\\\.\\COM17" is the text \\.\COM17; numbers past 16 get the same form, and
    // 0 and negatives give an empty string.
    const std::pair<int, const char*> cases[] = {
        {1, "\\\\.\\COM1"},
        {9, "\\\\.\\COM9"},
        {16, "\\\\.\\COM16"},
        {17, "\\\\.\\COM17"},
        {256, "\\\\.\\COM256"},
        {4096, "\\\\.\\COM4096"},
        {0, ""},
        {-3, ""},
    };
    for (const auto& [number, name] : cases) {
        EXPECT_EQ(WindowsComDevice(number), name) << number;
    }
}

// Of the system's DOS device names, only COM ports are listed, at any number.
TEST(ComNumberOf, OnlyComNamesHaveANumber) {
    // "COM" matches in any case and must be followed by a positive decimal number with no leading
    // zero, sign, space or trailing text; everything else, including a bare "COM", yields 0.
    const std::pair<const char*, int> cases[] = {
        {"COM1", 1},  {"COM17", 17}, {"com256", 256}, {"Com3", 3},  {"COM", 0},
        {"COM0", 0},  {"COM03", 0},  {"COM3x", 0},    {"COM-1", 0}, {"LPT1", 0},
        {"XCOM3", 0}, {"", 0},       {"COM 3", 0},
    };
    for (const auto& [name, number] : cases) {
        EXPECT_EQ(ComNumberOf(name), number) << name;
    }
}

// Each test gets a runtime folder of its own, so the port folder starts out missing.
class PortFolderTest : public testing::Test {
protected:
    // The ASSERT ends the test before the environment is touched if the temporary folder could not
    // be made; the old value is saved so TearDown can put it back for later tests.
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        saved_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", saved_); }

    fs::path Runtime() const { return fs::path(runtime_.path().toStdString()); }
    // PortFolderPath is expected to append this fixed name to the runtime folder.
    fs::path Folder() const { return Runtime() / "vm430-qa7"; }

    // A file that stands in for a device: a link to it is live while it exists.
    std::string MakeDevice(const char* name) const {
        const fs::path path = Runtime() / name;
        // The braces make this a temporary rather than a declaration: it creates an empty file and
        // closes it at the end of the statement.
        std::ofstream{path};
        return path.string();
    }

private:
    // Removed with everything in it when the fixture is destroyed, after TearDown has restored the
    // environment.
    QTemporaryDir runtime_;
    QByteArray saved_;
};

// An empty XDG_RUNTIME_DIR is treated like an unset one: both fall back to /tmp/vm430-qa7-
// followed by a non-empty run of decimal digits.
TEST_F(PortFolderTest, PathFollowsTheRuntimeFolderElseTmp) {
    EXPECT_EQ(PortFolderPath(), Folder().string());
    qputenv("XDG_RUNTIME_DIR", "");
    const std::string inTmp = PortFolderPath();
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(PortFolderPath(), inTmp);
    const std::string prefix = "/tmp/vm430-qa7-";
    ASSERT_TRUE(inTmp.starts_with(prefix)) << inTmp;
    const std::string uid = inTmp.substr(prefix.size());
    EXPECT_FALSE(uid.empty());
    EXPECT_EQ(uid.find_first_not_of("0123456789"), std::string::npos) << inTmp;
}

// Without XDG_RUNTIME_DIR the tool gives Qt a runtime folder of its own, but still looks for
// COM links in /tmp, where a simulator started in the same session registers.
TEST_F(PortFolderTest, APrivateRuntimeFolderLeavesThePortFolderWhereItWas) {
    // With the variable unset, PrivateRuntimeFolder makes a real, owner-only directory and points
    // XDG_RUNTIME_DIR at it for its lifetime. On destruction it removes the directory and unsets
    // the variable again. PortFolderPath keeps the /tmp path throughout.
    qunsetenv("XDG_RUNTIME_DIR");
    const std::string inTmp = PortFolderPath();
    std::string made;
    {
        const PrivateRuntimeFolder runtime;
        made = runtime.Path();
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString(), made);
        // symlink_status rather than status, so a symbolic link to a directory would fail the
        // check.
        EXPECT_EQ(fs::symlink_status(made).type(), fs::file_type::directory);
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(PortFolderPath(), inTmp);
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
    EXPECT_EQ(PortFolderPath(), inTmp);

    // With the session's own folder set, PrivateRuntimeFolder creates nothing and reports an empty
    // path.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(QString::fromStdString(Runtime().string())));
    const PrivateRuntimeFolder sessions;
    EXPECT_TRUE(sessions.Path().empty()) << "the session's own folder is used";
    EXPECT_EQ(PortFolderPath(), Folder().string());
}

// The out flag tells a fresh creation from reuse; the folder made is a real directory with
// owner-only permissions.
TEST_F(PortFolderTest, EnsureCreatesAPrivateFolder) {
    bool created = false;
    ASSERT_TRUE(EnsurePortFolder(&created));
    EXPECT_TRUE(created);
    EXPECT_EQ(fs::symlink_status(Folder()).type(), fs::file_type::directory);
    EXPECT_EQ(fs::status(Folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(EnsurePortFolder(&created)) << "an existing private folder is used again";
    EXPECT_FALSE(created);
}

// A folder is trusted only as a real directory whose group and others cannot write; read and
// search by others are allowed. A link to a trusted folder, a plain file and a missing path are
// not trusted.
TEST_F(PortFolderTest, OnlyAPrivateRealFolderIsTrusted) {
    using enum fs::perms;
    struct Case {
        const char* what;
        fs::perms mode;
        bool trusted;
    };
    const Case cases[] = {
        {"owner only", owner_all, true},
        {"others may read", owner_all | group_read | group_exec | others_read | others_exec, true},
        {"group may write", owner_all | group_all, false},
        {"others may write", owner_all | others_write | others_exec, false},
        {"anyone may write", all, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = Runtime() / c.what;
        fs::create_directory(folder);
        fs::permissions(folder, c.mode);
        EXPECT_EQ(PortFolderIsTrusted(folder.string()), c.trusted);
    }
    const fs::path privateFolder = Runtime() / "owner only";
    fs::create_directory_symlink(privateFolder, Runtime() / "link");
    EXPECT_FALSE(PortFolderIsTrusted((Runtime() / "link").string())) << "a link to a folder";
    EXPECT_FALSE(PortFolderIsTrusted(MakeDevice("file"))) << "a file";
    EXPECT_FALSE(PortFolderIsTrusted((Runtime() / "missing").string())) << "nothing";
}

// EnsurePortFolder neither follows a link in the folder's place nor changes the mode of a folder
// anyone may write to, and LinkPort then creates no COM link through either.
TEST_F(PortFolderTest, EnsureNeitherUsesNorRepairsAnUntrustedFolder) {
    fs::create_directory(Runtime() / "elsewhere");
    fs::permissions(Runtime() / "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(Runtime() / "elsewhere", Folder());
    EXPECT_FALSE(EnsurePortFolder()) << "a link in its place";
    EXPECT_FALSE(LinkPort(3, MakeDevice("tty")));
    EXPECT_FALSE(fs::exists(Runtime() / "elsewhere" / "COM3"));

    fs::remove(Folder());
    fs::create_directory(Folder());
    fs::permissions(Folder(), fs::perms::all);
    EXPECT_FALSE(EnsurePortFolder()) << "a folder anyone may write to";
    EXPECT_EQ(fs::status(Folder()).permissions() & fs::perms::all, fs::perms::all);
    EXPECT_FALSE(LinkPort(3, MakeDevice("tty")));
    EXPECT_FALSE(fs::is_symlink(Folder() / "COM3"));
}

// LinkPort leaves a COMn link whose target still exists, replaces one whose target is gone, and
// does not overwrite a regular file of that name.
TEST_F(PortFolderTest, LinkKeepsALiveDeviceAndReplacesADeadOne) {
    ASSERT_TRUE(EnsurePortFolder());
    const std::string first = MakeDevice("first");
    const std::string second = MakeDevice("second");
    ASSERT_TRUE(LinkPort(3, first));
    EXPECT_EQ(fs::read_symlink(Folder() / "COM3"), first);
    EXPECT_FALSE(LinkPort(3, second)) << "COM3 still names a live device";
    EXPECT_EQ(fs::read_symlink(Folder() / "COM3"), first);

    fs::remove(first);
    EXPECT_TRUE(LinkPort(3, second)) << "COM3 named a device that is gone";
    EXPECT_EQ(fs::read_symlink(Folder() / "COM3"), second);

    MakeDevice("COM4-file");
    // Moving the file in gives COM4 a plain file rather than a link.
    fs::rename(Runtime() / "COM4-file", Folder() / "COM4");
    EXPECT_FALSE(LinkPort(4, second)) << "a file that is no link is left alone";
}

// UnlinkPort removes COM5 only when the link names the device given; another device or an empty
// path leaves it in place.
TEST_F(PortFolderTest, UnlinkRemovesOnlyALinkToItsOwnDevice) {
    ASSERT_TRUE(EnsurePortFolder());
    const std::string mine = MakeDevice("mine");
    const std::string theirs = MakeDevice("theirs");
    ASSERT_TRUE(LinkPort(5, theirs));
    UnlinkPort(5, mine);
    UnlinkPort(5, "");
    EXPECT_EQ(fs::read_symlink(Folder() / "COM5"), theirs);
    UnlinkPort(5, theirs);
    EXPECT_FALSE(fs::is_symlink(Folder() / "COM5"));
}

// A relative link target is resolved against the port folder, COM0 names nothing, and links
// numbered beyond 16 are read like any other.
TEST_F(PortFolderTest, ComNumbersNameTheLinkedDeviceOnlyInATrustedFolder) {
    ASSERT_TRUE(EnsurePortFolder());
    const std::string device = MakeDevice("tty");
    ASSERT_TRUE(LinkPort(2, device));
    ASSERT_TRUE(LinkPort(16, device));
    fs::create_symlink("relative-tty", Folder() / "COM7");
    fs::create_symlink(device, Folder() / "COM0");
    fs::create_symlink(device, Folder() / "COM17");
    fs::create_symlink(device, Folder() / "COM256");

    EXPECT_EQ(ComPortDevice(2), device);
    EXPECT_EQ(ComPortDevice(16), device);
    EXPECT_EQ(LinkedDevice(7), (Folder() / "relative-tty").string());
    EXPECT_EQ(ComPortDevice(7), (Folder() / "relative-tty").string());
    EXPECT_EQ(ComPortDevice(0), "");
    // Numbers past the scan's range are ports too, as adapters get them on Windows.
    EXPECT_EQ(ComPortDevice(17), device);
    EXPECT_EQ(ComPortDevice(256), device);

    // Making the folder writable by anyone turns it untrusted, so its links are no longer read.
    fs::permissions(Folder(), fs::perms::all);
    EXPECT_EQ(LinkedDevice(2), "");
    EXPECT_NE(ComPortDevice(2), device);
}

}  // namespace
}  // namespace vm430
