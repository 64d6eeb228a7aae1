#include "QtSerialPorts.h"

#include <QSerialPort>
#include <algorithm>
#include <climits>
#include <optional>
#include <type_traits>

#include "LineSettings.h"
#include "SerialDevice.h"
#include "SerialPortNames.h"

namespace vm430 {

namespace {

// A write gives up when no byte has gone out for this long, so that a stuck line never hangs
// the tool.
constexpr int kWriteStallMs = 3000;

QSerialPort::Parity QtParity(Parity parity) {
    switch (parity) {
        case Parity::Even:
            return QSerialPort::EvenParity;
        case Parity::Odd:
            return QSerialPort::OddParity;
        case Parity::Mark:
            return QSerialPort::MarkParity;
        case Parity::Space:
            return QSerialPort::SpaceParity;
        case Parity::None:
            break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits QtStopBits(StopBits stopBits) {
    switch (stopBits) {
        case StopBits::OneAndHalf:
            return QSerialPort::OneAndHalfStop;
        case StopBits::Two:
            return QSerialPort::TwoStop;
        case StopBits::One:
            break;
    }
    return QSerialPort::OneStop;
}

// DeviceLook has already told a denied access from a busy port, so a permission error here
// means someone else holds the port: its lock file on Linux, its only handle on Windows.
OpenError OpenErrorOf(QSerialPort::SerialPortError error) {
    switch (error) {
        case QSerialPort::DeviceNotFoundError:
            return OpenError::NoSuchPort;
        case QSerialPort::PermissionError:
            return OpenError::InUse;
        default:
            return OpenError::Other;
    }
}

// The system's handle of an open device as a number: a descriptor on Linux, a pointer on
// Windows.
template <typename NativeHandle>
intptr_t HandleValue(NativeHandle handle) {
    if constexpr (std::is_pointer_v<NativeHandle>) {
        return reinterpret_cast<intptr_t>(handle);
    } else {
        return static_cast<intptr_t>(handle);
    }
}

bool IsLineFault(QSerialPort::SerialPortError error) {
    return error == QSerialPort::ReadError || error == QSerialPort::WriteError ||
           error == QSerialPort::ResourceError;
}

class QtSerialPort final : public SerialPort {
public:
    explicit QtSerialPort(Clock& clock) : clock_(clock) {
        // Qt keeps reporting a hung-up line from its event loop, as fast as the loop turns,
        // for as long as the device stays open; closing it ends that. The close waits for the
        // next turn, because Qt reports from inside its own read.
        QObject::connect(&port_, &QSerialPort::errorOccurred, &port_,
                         [this](QSerialPort::SerialPortError error) {
                             if (IsLineFault(error)) {
                                 lost_ = true;
                                 QMetaObject::invokeMethod(
                                     &port_, [this] { CloseDevice(); }, Qt::QueuedConnection);
                             }
                         });
    }

    ~QtSerialPort() override { CloseDevice(); }

    OpenError Open(const std::string& device, const std::optional<LineSettings>& line) {
        port_.setPortName(QString::fromStdString(device));
        if (line) {
            port_.setBaudRate(line->baud);
            port_.setParity(QtParity(line->parity));
            port_.setDataBits(static_cast<QSerialPort::DataBits>(line->dataBits));
            port_.setStopBits(QtStopBits(line->stopBits));
        }
        if (!port_.open(QIODevice::ReadWrite)) {
            return OpenErrorOf(port_.error());
        }
        latency_.emplace(Handle());
        return OpenError::None;
    }

    // On the open port, each wanted setting that the line does not have yet, one at a time:
    // one that the device refuses leaves the others in force, and is kept for Refused().
    void Apply(const LineSettings& wanted, const LineSettings& current) {
        const auto set = [this](LineSetting setting, bool needed, const auto& take) {
            if (needed && !take()) {
                refused_.push_back(setting);
            }
        };
        set(LineSetting::Speed, wanted.baud != current.baud,
            [&] { return port_.setBaudRate(wanted.baud); });
        set(LineSetting::Parity, wanted.parity != current.parity,
            [&] { return port_.setParity(QtParity(wanted.parity)); });
        set(LineSetting::DataBits, wanted.dataBits != current.dataBits,
            [&] { return port_.setDataBits(static_cast<QSerialPort::DataBits>(wanted.dataBits)); });
        set(LineSetting::StopBits, wanted.stopBits != current.stopBits,
            [&] { return port_.setStopBits(QtStopBits(wanted.stopBits)); });
        port_.clearError();
    }

    // Qt's clear also gives back the memory of its buffers, which the next write must then
    // allocate again; with nothing in them, the system's queues are all there is to drop.
    void Purge() override {
        if (!port_.isOpen()) {
            return;
        }
        const bool buffersEmpty = port_.bytesAvailable() == 0 && port_.bytesToWrite() == 0;
        if (!buffersEmpty || !FlushDevice(Handle())) {
            port_.clear(QSerialPort::AllDirections);
        }
    }

    // Straight to the system where it can be done: Qt's write buffer gives back its memory
    // once its event loop has seen the bytes go, so every write through it allocates anew.
    void Write(const uint8_t* data, size_t count) override {
        if (!port_.isOpen() || count == 0) {
            return;
        }
        if (port_.bytesToWrite() == 0) {
            switch (WriteDevice(Handle(), data, count, kWriteStallMs)) {
                case WriteOutcome::Done:
                    return;
                case WriteOutcome::Stalled:
                    port_.clear(QSerialPort::Output);
                    return;
                case WriteOutcome::LineFault:
                    Lose();
                    return;
                case WriteOutcome::Unsupported:
                    break;
            }
        }
        port_.write(reinterpret_cast<const char*>(data), static_cast<qint64>(count));
        while (port_.isOpen() && port_.bytesToWrite() > 0) {
            if (!port_.waitForBytesWritten(kWriteStallMs)) {
                DropUnwritten();
                return;
            }
        }
    }

    // What Qt has taken in comes first; after that, a byte straight from the system, one call
    // and no copy through Qt's buffer, where the system allows it.
    bool ReadByte(uint8_t& byte) override {
        if (port_.bytesAvailable() == 0) {
            if (!port_.isOpen()) {
                return false;
            }
            switch (ReadDevice(Handle(), byte)) {
                case ReadOutcome::Byte:
                    return true;
                case ReadOutcome::Nothing:
                    return false;
                case ReadOutcome::LineFault:
                    Lose();
                    return false;
                case ReadOutcome::Unsupported:
                    break;
            }
            if (!TakeArrived(0)) {
                return false;
            }
        }
        char taken = 0;
        if (!port_.getChar(&taken)) {
            return false;
        }
        byte = static_cast<uint8_t>(taken);
        return true;
    }

    bool Lost() const override { return lost_; }

    std::vector<LineSetting> Refused() const override { return refused_; }

    bool WaitReadable(uint32_t ms) override {
        const uint32_t start = clock_.NowMs();
        if (port_.bytesAvailable() > 0 || TakeArrived(ms)) {
            return true;
        }
        // A line fault ends Qt's wait early; the rest is waited here so that the caller's
        // loop does not spin.
        const uint32_t waited = clock_.NowMs() - start;
        if (waited < ms) {
            clock_.Sleep(ms - waited);
        }
        return false;
    }

private:
    // Waits up to ms for a byte to arrive. The system's wait comes first where there is one,
    // and leaves the byte where ReadByte takes it: Qt reports each time-out with a newly made
    // message, a heap allocation for every look at an empty line. Elsewhere Qt's wait moves
    // what arrives into its buffer; every way in which it fails sets its error, so error() tells
    // a fault from a time-out.
    bool TakeArrived(uint32_t ms) {
        if (!port_.isOpen()) {
            return false;
        }
        switch (WaitForInput(Handle(), ms)) {
            case InputReadiness::Nothing:
                return false;
            case InputReadiness::Ready:
                return true;
            case InputReadiness::Fault:
                Lose();
                return false;
            case InputReadiness::Unknown:
                break;
        }
        if (port_.waitForReadyRead(static_cast<int>(std::min<uint32_t>(ms, INT_MAX)))) {
            return true;
        }
        if (IsLineFault(port_.error())) {
            Lose();
        }
        return false;
    }

    // What could not go out is dropped, so that it cannot trail behind a later write.
    void DropUnwritten() {
        if (IsLineFault(port_.error())) {
            Lose();
        } else {
            port_.clear(QSerialPort::Output);
        }
    }

    void Lose() {
        lost_ = true;
        CloseDevice();
    }

    void CloseDevice() {
        latency_.reset();
        if (port_.isOpen()) {
            port_.close();
        }
    }

    intptr_t Handle() const { return HandleValue(port_.handle()); }

    Clock& clock_;
    QSerialPort port_;
    std::optional<LowLatency> latency_;
    bool lost_ = false;
    std::vector<LineSetting> refused_;
};

}  // namespace

OpenedPort QtSerialPorts::Open(int number, std::string_view settings) {
    const std::string device = DeviceName(number);
    if (device.empty()) {
        return {nullptr, OpenError::NoSuchPort};
    }
    const DeviceLook look(device);
    if (look.Error() != OpenError::None) {
        return {nullptr, look.Error()};
    }
    // Qt sets a line on every open. Where the line the device has can be told, the open sets that
    // one, and the settings asked for follow on the open port, where a refusal fails nothing.
    const std::optional<LineSettings> wanted = ParseLineSettings(settings);
    const std::optional<LineSettings> current = look.Line();
    auto port = std::make_unique<QtSerialPort>(clock_);
    const OpenError error = port->Open(device, current ? current : wanted);
    if (error != OpenError::None) {
        return {nullptr, error};
    }
    if (wanted && current) {
        port->Apply(*wanted, *current);
    }
    return {std::move(port), OpenError::None};
}

std::string QtSerialPorts::DeviceName(int number) {
    return ComPortDevice(number);
}

}  // namespace vm430
