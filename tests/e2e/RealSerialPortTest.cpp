// The real serial ports on real pseudo-terminals, registered as COM ports in the test's own
// port folder: what the link sees of a line that answers, stays silent or hangs up.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "Clock.h"
#include "PortFolder.h"
#include "PosixSerialPorts.h"
#include "PseudoTerminal.h"
#include "QtSerialPorts.h"
#include "SerialLink.h"
#include "SerialLock.h"
#include "SteadyClock.h"
#include "WireTrace.h"

namespace vm430 {

void PrintTo(const LineSettings& line, std::ostream* out) {
    *out << line.baud << " parity " << static_cast<int>(line.parity) << " data " << line.dataBits
         << " stop " << static_cast<int>(line.stopBits);
}

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr int kCom = 7;
constexpr int kDeadCom = 9;

// A message pump with nothing to deliver.
class NoMessages final : public MessagePump {
public:
    void ProcessMessages() override {}
};

template <typename Action>
std::chrono::milliseconds TimeOf(Action&& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

size_t OpenDescriptors() {
    namespace fs = std::filesystem;
    return static_cast<size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// Both ways to the machine's ports: Qt's, for the window, and the system's own, for programs
// without an event loop.
enum class PortsKind { Qt, Posix };

std::unique_ptr<SerialPorts> MakePorts(PortsKind kind, Clock& clock) {
    if (kind == PortsKind::Qt) {
        return std::make_unique<QtSerialPorts>(clock);
    }
    return std::make_unique<PosixSerialPorts>(clock);
}

class RealSerialPortTest : public testing::TestWithParam<PortsKind> {
protected:
    void SetUp() override {
        pty_ = PseudoTerminal::Open();
        ASSERT_NE(pty_, nullptr);
        ASSERT_TRUE(EnsurePortFolder());
        ASSERT_TRUE(LinkPort(kCom, pty_->SlavePath()));
    }

    void TearDown() override {
        if (pty_ != nullptr) {
            UnlinkPort(kCom, pty_->SlavePath());
        }
    }

    std::unique_ptr<SerialPort> OpenPort(std::string_view settings = "115200,n,8,1") {
        OpenedPort opened = ports_.Open(kCom, settings);
        EXPECT_EQ(opened.error, OpenError::None);
        EXPECT_NE(opened.port, nullptr);
        return std::move(opened.port);
    }

    // What the host sent, as the far end receives it within a second.
    Bytes TakeFromHost(size_t count) {
        Bytes taken;
        uint8_t chunk[64];
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        while (taken.size() < count && std::chrono::steady_clock::now() < deadline) {
            const int read = pty_->Read(chunk, sizeof chunk, 20000);
            if (read < 0) {
                break;
            }
            taken.insert(taken.end(), chunk, chunk + read);
        }
        return taken;
    }

    static Bytes TakeFromPort(SerialPort& port, size_t count) {
        Bytes taken;
        uint8_t byte = 0;
        while (taken.size() < count) {
            if (port.ReadByte(byte)) {
                taken.push_back(byte);
            } else if (!port.WaitReadable(1000)) {
                break;
            }
        }
        return taken;
    }

    void SendToPort(const Bytes& bytes) { ASSERT_TRUE(pty_->Write(bytes.data(), bytes.size())); }

    SteadyClock clock_;
    std::unique_ptr<SerialPorts> ownPorts_ = MakePorts(GetParam(), clock_);
    SerialPorts& ports_ = *ownPorts_;
    std::unique_ptr<PseudoTerminal> pty_;
};

// Bytes that a terminal in its usual mode would change or swallow (CR, XON, XOFF, DEL, ^C)
// must pass unchanged both ways.
TEST_P(RealSerialPortTest, OpensByComNumberAndCarriesEveryByteBothWays) {
    EXPECT_EQ(ports_.DeviceName(kCom), pty_->SlavePath());
    const auto port = OpenPort();
    ASSERT_NE(port, nullptr);
    const Bytes toModule = {0x0D, 0x0A, 0x11, 0x13, 0x7F, 0x03, 0x00, 0xFF, 0x55};
    port->Write(toModule.data(), toModule.size());
    EXPECT_EQ(TakeFromHost(toModule.size()), toModule);

    const Bytes toHost = {0x13, 0x11, 0x0D, 0x03, 0x1A, 0xFF, 0x00, 0x04, 0xAA};
    SendToPort(toHost);
    EXPECT_EQ(TakeFromPort(*port, toHost.size()), toHost);
    uint8_t extra = 0;
    EXPECT_FALSE(port->ReadByte(extra));
}

TEST_P(RealSerialPortTest, SecondOpenIsInUseAndTheFirstKeepsWorking) {
    auto first = OpenPort();
    ASSERT_NE(first, nullptr);
    const size_t descriptors = OpenDescriptors();
    const OpenedPort second = ports_.Open(kCom, "115200,n,8,1");
    EXPECT_EQ(second.error, OpenError::InUse);
    EXPECT_EQ(second.port, nullptr);
    EXPECT_EQ(OpenDescriptors(), descriptors);

    SendToPort({0x42});
    EXPECT_EQ(TakeFromPort(*first, 1), Bytes{0x42});
    first.reset();
    EXPECT_NE(OpenPort(), nullptr) << "closing gives the port up";
}

TEST_P(RealSerialPortTest, MissingPortsAreNoSuchPortAndLeaveNothingOpen) {
    const std::string gone = PortFolderPath() + "/no-such-tty";
    ASSERT_TRUE(LinkPort(kDeadCom, gone));
    EXPECT_EQ(ports_.DeviceName(kDeadCom), gone);
    const size_t descriptors = OpenDescriptors();
    for (const int number : {kDeadCom, 0, 17}) {
        const OpenedPort opened = ports_.Open(number, "115200,n,8,1");
        EXPECT_EQ(opened.error, OpenError::NoSuchPort) << "COM" << number;
        EXPECT_EQ(opened.port, nullptr) << "COM" << number;
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    UnlinkPort(kDeadCom, gone);
}

TEST_P(RealSerialPortTest, WaitReadableReturnsAsSoonAsAByteArrives) {
    const auto port = OpenPort();
    ASSERT_NE(port, nullptr);
    std::thread farEnd([this] {
        std::this_thread::sleep_for(30ms);
        SendToPort({0xA5});
    });
    bool readable = false;
    const auto took = TimeOf([&] { readable = port->WaitReadable(2000); });
    farEnd.join();
    EXPECT_TRUE(readable);
    EXPECT_GE(took, 15ms);
    EXPECT_LT(took, 1000ms);
    uint8_t byte = 0;
    ASSERT_TRUE(port->ReadByte(byte));
    EXPECT_EQ(byte, 0xA5);
}

TEST_P(RealSerialPortTest, SilentLineTakesTheWholeWait) {
    const auto port = OpenPort();
    ASSERT_NE(port, nullptr);
    bool readable = true;
    const auto took = TimeOf([&] { readable = port->WaitReadable(50); });
    EXPECT_FALSE(readable);
    EXPECT_GE(took, 40ms);
    EXPECT_LT(took, 1000ms);
    uint8_t byte = 0;
    EXPECT_FALSE(port->ReadByte(byte));
}

// An unplugged adapter: a wait that is under way ends with "nothing", and from then on every
// wait still takes its time, nothing is read, and nothing blocks.
TEST_P(RealSerialPortTest, HungUpLineReadsAsNothingAndNeverSpins) {
    auto port = OpenPort();
    ASSERT_NE(port, nullptr);
    std::thread farEnd([this] {
        std::this_thread::sleep_for(30ms);
        pty_->HangUp();
    });
    bool readable = true;
    auto took = TimeOf([&] { readable = port->WaitReadable(300); });
    farEnd.join();
    EXPECT_FALSE(readable);
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 1500ms);

    uint8_t byte = 0;
    for (int i = 0; i < 3; ++i) {
        took = TimeOf([&] { readable = port->WaitReadable(30); });
        EXPECT_FALSE(readable);
        EXPECT_GE(took, 25ms);
        EXPECT_FALSE(port->ReadByte(byte));
    }
    uint8_t dropped = 0;
    EXPECT_EQ(pty_->Read(&dropped, 1, 0), -1);
    const Bytes frame(32, 0x55);
    took = TimeOf([&] {
        port->Write(frame.data(), frame.size());
        port->Purge();
        port.reset();
    });
    EXPECT_LT(took, 1000ms);
}

// Qt reports a hung-up line from the event loop for as long as the device stays open, once
// per turn of the loop; an idle window would use a whole processor.
TEST_P(RealSerialPortTest, HungUpPortLeavesTheEventLoopIdle) {
    const auto port = OpenPort();
    ASSERT_NE(port, nullptr);
    pty_->HangUp();
    const std::clock_t start = std::clock();
    QTest::qWait(300);
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_LT(cpuMs, 150.0);
}

TEST_P(RealSerialPortTest, PurgeDropsWhatHasArrived) {
    const auto port = OpenPort();
    ASSERT_NE(port, nullptr);
    SendToPort({0x01});
    ASSERT_TRUE(port->WaitReadable(1000));  // taken in by the port
    SendToPort({0x02});
    std::this_thread::sleep_for(50ms);  // still waiting at the device
    port->Purge();
    uint8_t byte = 0;
    EXPECT_FALSE(port->ReadByte(byte));
    EXPECT_FALSE(port->WaitReadable(50));

    SendToPort({0x03});
    EXPECT_EQ(TakeFromPort(*port, 1), Bytes{0x03});
}

// The slave's own settings before the open show whether the port set its line and whether it
// gave the old one back. A pseudo-terminal carries only the speed and the stop bits.
TEST_P(RealSerialPortTest, LineIsSetWhileOpenAndGivenBackOnClose) {
    const LineSettings before{2400, Parity::None, 8, StopBits::Two};
    struct Case {
        const char* settings;
        LineSettings whileOpen;
    };
    const Case cases[] = {
        {"115200,n,8,1", {115200, Parity::None, 8, StopBits::One}},
        {" 9600 , N , 8 , 2 ", {9600, Parity::None, 8, StopBits::Two}},
        {"fast", before},
        {"", before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_TRUE(pty_->SetLine(before));
        {
            const auto port = OpenPort(c.settings);
            ASSERT_NE(port, nullptr);
            EXPECT_EQ(pty_->Line(), c.whileOpen);
        }
        EXPECT_EQ(pty_->Line(), before);
    }
}

// A pseudo-terminal takes the speed and the stop bits but not 7 data bits or a parity bit: the
// port opens all the same, with what the line took, and the window's trace names what it did
// not take. The line goes back as it was on close.
TEST_P(RealSerialPortTest, SettingsTheLineRefusesLeaveThePortOpenAndAreTraced) {
    const LineSettings before{2400, Parity::None, 8, StopBits::One};
    struct Case {
        const char* settings;
        LineSettings whileOpen;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"9600,e,7,2",
         {9600, Parity::None, 8, StopBits::Two},
         {"tool COM7 :: line setting not taken: parity even",
          "tool COM7 :: line setting not taken: data bits 7"}},
        {"115200,n,8,1", {115200, Parity::None, 8, StopBits::One}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_TRUE(pty_->SetLine(before));
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        {
            WireTrace trace(file, "tool");
            NoMessages pump;
            SerialLink link(ports_, clock_, pump, trace);
            EXPECT_TRUE(link.OpenComm(kCom, c.settings));
            EXPECT_TRUE(link.IsOpen());
            EXPECT_EQ(pty_->Line(), c.whileOpen);
            link.CloseComm();
            EXPECT_EQ(pty_->Line(), before);
        }
        std::rewind(file);
        std::vector<std::string> notes;
        char line[256];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            std::string text(line);
            text = text.substr(text.find("tool"));
            text.pop_back();
            notes.push_back(text);
        }
        std::fclose(file);
        // The system's own ports are the command-line tool's: they do not report refusals.
        if (GetParam() == PortsKind::Qt) {
            EXPECT_EQ(notes, c.notes);
        }
    }
}

// The two kinds of port take the same lock: neither opens a port that the other holds.
TEST_P(RealSerialPortTest, APortHeldByTheOtherKindIsInUse) {
    const auto held = OpenPort();
    ASSERT_NE(held, nullptr);
    const auto other =
        MakePorts(GetParam() == PortsKind::Qt ? PortsKind::Posix : PortsKind::Qt, clock_);
    const OpenedPort second = other->Open(kCom, "115200,n,8,1");
    EXPECT_EQ(second.error, OpenError::InUse);
    EXPECT_EQ(second.port, nullptr);
}

// A process number that no process has any more.
long GonePid() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    return child;
}

std::string LockText(long pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

std::string LockBinary(long pid) {
    const int32_t value = static_cast<int32_t>(pid);
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

std::string LockOfQt(long pid) {
    return std::to_string(pid) + "\nminicom\nbench-pc\n";
}

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Another program's lock keeps the port while its process lives, whatever the lock's form;
// only a lock whose process is gone is replaced.
TEST_P(RealSerialPortTest, AnotherProgramsLockHoldsThePortWhileItsProcessLives) {
    const std::optional<std::string> lockPath = LockPathFor(pty_->SlavePath());
    ASSERT_TRUE(lockPath);
    const long live = getppid();
    const long gone = GonePid();
    struct Case {
        const char* form;
        std::string (*bytes)(long);
    };
    for (const Case c :
         {Case{"text", LockText}, Case{"binary", LockBinary}, Case{"Qt's lines", LockOfQt}}) {
        SCOPED_TRACE(c.form);
        { std::ofstream(*lockPath, std::ios::binary) << c.bytes(live); }
        const OpenedPort held = ports_.Open(kCom, "115200,n,8,1");
        EXPECT_EQ(held.error, OpenError::InUse);
        EXPECT_EQ(held.port, nullptr);
        EXPECT_EQ(FileText(*lockPath), c.bytes(live)) << "the holder's lock stays as it was";

        { std::ofstream(*lockPath, std::ios::binary) << c.bytes(gone); }
        auto port = OpenPort();
        ASSERT_NE(port, nullptr) << "a lock whose process is gone is stale";
        EXPECT_EQ(LockFilePid(FileText(*lockPath)), getpid()) << "the lock is ours now";
        port.reset();
        EXPECT_FALSE(std::filesystem::exists(*lockPath)) << "closing gives the lock up";
    }
}

INSTANTIATE_TEST_SUITE_P(QtAndPosix, RealSerialPortTest,
                         testing::Values(PortsKind::Qt, PortsKind::Posix),
                         [](const testing::TestParamInfo<PortsKind>& info) {
                             return info.param == PortsKind::Qt ? "Qt" : "Posix";
                         });

// Without a host the slave echoes nothing back and the master reads no hang-up.
TEST(PseudoTerminal, WithoutAHostReadsNothingUntilHungUp) {
    const auto pty = PseudoTerminal::Open();
    ASSERT_NE(pty, nullptr);
    const Bytes sent = {0x55, 0x0D, 0x0A};
    ASSERT_TRUE(pty->Write(sent.data(), sent.size()));
    uint8_t byte = 0;
    int read = -2;
    const auto took = TimeOf([&] { read = pty->Read(&byte, 1, 20000); });
    EXPECT_EQ(read, 0);
    EXPECT_GE(took, 15ms);
    EXPECT_LT(took, 1000ms);

    pty->HangUp();
    EXPECT_EQ(pty->Read(&byte, 1, 1000000), -1);
    EXPECT_FALSE(pty->Write(&byte, 1));
}

}  // namespace
}  // namespace vm430
