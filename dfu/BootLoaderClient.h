#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "BootProtocol.h"
#include "Clock.h"
#include "DownloadLibrary.h"
#include "SerialPort.h"
#include "WireTrace.h"

namespace vm430::dfu {

// The three calls of the download library, spoken in the boot-loader protocol over the
// machine's serial ports (COM1 to COM16). A port is open only during a call; between calls the
// client keeps just the number of the port on which it found the boot loader. One client per
// thread; clients on different ports may run at the same time.
class BootLoaderClient final : public DownloadLibrary {
public:
    static constexpr uint16_t kBlockSize = 1024;
    static constexpr int kWindow = 4;  // blocks in flight, so the line never waits for an answer

    // A download's progress: blocks the boot loader has acknowledged, of blocks in all. Called
    // with 0 once Begin is acknowledged, then each time the count grows, up to all of them.
    using Progress = std::function<void(size_t done, size_t total)>;
    struct OnlyPort {
        int number;  // COM1 to COM16
    };

    // Searches the port of the last boot loader found, then storedPort(): the COM number the
    // tool stored last, or 0; then COM1 to COM16. Each boot frame sent and received is a line
    // in trace, under the library's name unless the caller names its own.
    BootLoaderClient(SerialPorts& ports, Clock& clock, std::function<int()> storedPort,
                     WireTrace& trace = WireTrace::Process("libDFU"));
    // Bound to one COM port: it never opens another, as a caller that updates many modules at
    // once, each on its own port, needs. Its frames go into the caller's trace.
    BootLoaderClient(SerialPorts& ports, Clock& clock, OnlyPort port, WireTrace& trace);

    // Until called, a download reports nothing and pays nothing for it.
    void SetProgress(Progress progress) { progress_ = std::move(progress); }

    int32_t ResetToIsp(uint32_t bootLoaderId, uint32_t bootLoaderKey) override;
    int32_t Download(const uint8_t* image, uint32_t address, uint32_t length,
                     uint32_t checksum) override;
    int32_t ResetToAp() override;

    int FoundPort() const { return port_; }

private:
    class Line;
    struct Identity {
        uint16_t id;
        uint16_t key;
    };

    std::vector<int> SearchOrder() const;
    std::unique_ptr<Line> Open(int number);
    bool ReadyBootLoader(Line& line, uint32_t bootLoaderId, uint32_t bootLoaderKey);
    std::unique_ptr<Line> OpenBootLoader();
    std::optional<Identity> AskIdentity(Line& line);
    std::optional<Identity> AwaitBootLoader(Line& line);
    std::optional<boot::Frame> Exchange(Line& line, boot::Request request,
                                        std::span<const uint8_t> payload, uint32_t waitMs,
                                        int attempts = 0);
    bool SendImage(Line& line, std::span<const uint8_t> image);
    void ReportProgress(size_t done, size_t total) const;
    uint8_t NextSeq();

    SerialPorts& ports_;
    Clock& clock_;
    WireTrace& trace_;
    std::function<int()> storedPort_;
    int onlyPort_ = 0;
    Progress progress_;
    int port_ = 0;
    uint8_t seq_ = 0;
};

}  // namespace vm430::dfu
