// The Windows serial port's decisions, checked under Wine on every run. Two checks need a real
// Windows and a real port, and are not made here: that a second open of a port another program
// holds is refused (Wine lets it through), and that a speed the device cannot take is named by
// Refused() (Wine takes any speed).
#include <gtest/gtest.h>

#include "Clock.h"
#include "CommSettings.h"
#include "WinSerialPorts.h"

namespace vm430 {
namespace {

struct TimeoutCase {
    const char* name;
    COMMTIMEOUTS timeouts;
    DWORD interval, multiplier, constant, writeMultiplier;
};

// A wait must return at its first byte without MAXDWORD in the interval and the multiplier
// together, which Wine does not honour; a wait of 0 ms must not become a total time-out of 0,
// which is no time-out at all.
TEST(CommSettings, EachKindOfReadHasItsTimeouts) {
    const TimeoutCase cases[] = {
        {"wait 50 ms", WaitTimeouts(50, 115200), 0, 0, 50, 1},
        {"wait 1 ms", WaitTimeouts(1, 115200), 0, 0, 1, 1},
        {"wait 0 ms only looks", WaitTimeouts(0, 115200), MAXDWORD, 0, 0, 1},
        {"poll", PollTimeouts(115200), MAXDWORD, 0, 0, 1},
        {"slow line, slower writes", WaitTimeouts(200, 1200), 0, 0, 200, 11},
        {"speed unknown", PollTimeouts(0), MAXDWORD, 0, 0, 1},
    };
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.timeouts.ReadIntervalTimeout, c.interval);
        EXPECT_EQ(c.timeouts.ReadTotalTimeoutMultiplier, c.multiplier);
        EXPECT_EQ(c.timeouts.ReadTotalTimeoutConstant, c.constant);
        EXPECT_EQ(c.timeouts.WriteTotalTimeoutMultiplier, c.writeMultiplier);
        EXPECT_EQ(c.timeouts.WriteTotalTimeoutConstant, kWriteStallMs);
    }
}

DCB DeviceDcb() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = 9600;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fAbortOnError = TRUE;
    dcb.fErrorChar = TRUE;
    return dcb;
}

TEST(CommSettings, RawDcbDropsFlowControlAndKeepsTheLine) {
    const DCB raw = RawDcb(DeviceDcb());
    EXPECT_TRUE(raw.fBinary);
    EXPECT_FALSE(raw.fOutxCtsFlow);
    EXPECT_FALSE(raw.fOutxDsrFlow);
    EXPECT_EQ(raw.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_FALSE(raw.fOutX);
    EXPECT_FALSE(raw.fInX);
    EXPECT_FALSE(raw.fErrorChar);
    EXPECT_FALSE(raw.fAbortOnError);
    EXPECT_EQ(LineOf(raw), (LineSettings{9600, Parity::Even, 7, StopBits::Two}));
}

// Each setting alone, so that one the device refuses leaves the others as they were.
TEST(CommSettings, WithSettingChangesOnlyThatSetting) {
    const LineSettings wanted{115200, Parity::None, 8, StopBits::One};
    const struct {
        LineSetting setting;
        LineSettings expected;
    } cases[] = {
        {LineSetting::Speed, {115200, Parity::Even, 7, StopBits::Two}},
        {LineSetting::Parity, {9600, Parity::None, 7, StopBits::Two}},
        {LineSetting::DataBits, {9600, Parity::Even, 8, StopBits::Two}},
        {LineSetting::StopBits, {9600, Parity::Even, 7, StopBits::One}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.setting));
        EXPECT_EQ(LineOf(WithSetting(DeviceDcb(), c.setting, wanted)), c.expected);
    }
}

TEST(CommSettings, EveryLineSurvivesTheDcb) {
    const LineSettings lines[] = {
        {115200, Parity::None, 8, StopBits::One},       {9600, Parity::Odd, 7, StopBits::Two},
        {57600, Parity::Mark, 6, StopBits::OneAndHalf}, {1200, Parity::Space, 5, StopBits::One},
        {250000, Parity::Even, 8, StopBits::One},
    };
    for (const LineSettings& line : lines) {
        SCOPED_TRACE(line.baud);
        DCB dcb = RawDcb(DeviceDcb());
        for (const LineSetting setting : {LineSetting::Speed, LineSetting::Parity,
                                          LineSetting::DataBits, LineSetting::StopBits}) {
            dcb = WithSetting(dcb, setting, line);
        }
        EXPECT_EQ(LineOf(dcb), line);
        EXPECT_EQ(static_cast<bool>(dcb.fParity), line.parity != Parity::None);
    }
}

// A device that refuses one setting keeps the others that were asked for, and the refused one
// is named, as on Linux; a line that is already right is not set at all.
TEST(CommSettings, ARefusedSettingLeavesTheOthersInForce) {
    const LineSettings wanted{115200, Parity::None, 8, StopBits::One};
    const struct {
        LineSetting refusedSetting;
        LineSettings taken;
    } cases[] = {
        {LineSetting::Speed, {9600, Parity::None, 8, StopBits::One}},
        {LineSetting::Parity, {115200, Parity::Even, 8, StopBits::One}},
        {LineSetting::DataBits, {115200, Parity::None, 7, StopBits::One}},
        {LineSetting::StopBits, {115200, Parity::None, 8, StopBits::Two}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.refusedSetting));
        const DCB device = RawDcb(DeviceDcb());
        // The device takes any DCB that leaves the refused setting as the device has it.
        const auto take = [&](const DCB& offered) {
            return LineOf(WithSetting(offered, c.refusedSetting, LineOf(device))) ==
                   LineOf(offered);
        };
        const TakenLine line = TakeLine(device, wanted, take);
        EXPECT_EQ(LineOf(line.dcb), c.taken);
        EXPECT_EQ(line.refused, std::vector<LineSetting>{c.refusedSetting});
    }
}

TEST(CommSettings, ALineAlreadyRightIsNotSet) {
    const LineSettings line{9600, Parity::Even, 7, StopBits::Two};
    int offers = 0;
    const TakenLine taken = TakeLine(RawDcb(DeviceDcb()), line, [&](const DCB&) {
        ++offers;
        return true;
    });
    EXPECT_EQ(offers, 0);
    EXPECT_EQ(LineOf(taken.dcb), line);
    EXPECT_TRUE(taken.refused.empty());
}

TEST(CommSettings, OpenErrorsHaveTheirReasons) {
    const struct {
        DWORD error;
        OpenError reason;
    } cases[] = {
        {ERROR_SUCCESS, OpenError::None},
        {ERROR_FILE_NOT_FOUND, OpenError::NoSuchPort},
        {ERROR_PATH_NOT_FOUND, OpenError::NoSuchPort},
        {ERROR_ACCESS_DENIED, OpenError::InUse},
        {ERROR_SHARING_VIOLATION, OpenError::InUse},
        {ERROR_INVALID_PARAMETER, OpenError::Other},
        {ERROR_NOT_ENOUGH_MEMORY, OpenError::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(OpenErrorOfWindows(c.error), c.reason);
    }
}

// Windows fails the calls on a pulled USB adapter with the first four; Wine, on a
// pseudo-terminal that has hung up, with ERROR_NOT_READY.
TEST(CommSettings, AVanishedDeviceIsLostAndATimeoutIsNot) {
    for (const DWORD error : {ERROR_BAD_COMMAND, ERROR_OPERATION_ABORTED, ERROR_DEVICE_REMOVED,
                              ERROR_ACCESS_DENIED, ERROR_NOT_READY, ERROR_GEN_FAILURE}) {
        EXPECT_TRUE(MeansPortLost(error)) << error;
    }
    for (const DWORD error : {DWORD{ERROR_SUCCESS}, DWORD{ERROR_IO_PENDING},
                              DWORD{ERROR_COUNTER_TIMEOUT}, DWORD{ERROR_INVALID_PARAMETER}}) {
        EXPECT_FALSE(MeansPortLost(error)) << error;
    }
}

class StillClock final : public Clock {
public:
    uint32_t NowMs() override { return 0; }
    void Sleep(uint32_t) override {}
};

TEST(WinSerialPorts, APortTheSystemDoesNotHaveIsNoSuchPort) {
    StillClock clock;
    WinSerialPorts ports(clock);
    const OpenedPort opened = ports.Open(250, "115200,n,8,1");
    EXPECT_EQ(opened.port, nullptr);
    EXPECT_EQ(opened.error, OpenError::NoSuchPort);
}

}  // namespace
}  // namespace vm430
