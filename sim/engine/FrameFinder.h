#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "FrameLog.h"

namespace vm430::sim {

// Finds the frames in the bytes that reach the module: application frames (0x0E, as long as
// their length byte says) and boot-loader frames (0xB5, with a CRC), among noise, torn frames,
// false starts and bytes that stop coming. What makes no frame is logged as garbage; whole
// frames go to the handler.
class FrameFinder {
public:
    // A frame whose bytes stop coming for this long is abandoned; the next start byte begins anew.
    static constexpr uint64_t kTimeoutNs = 50'000'000;

    class Handler {
    public:
        // Whether 0x0E starts a frame: the application hears both kinds, for it must hear the
        // request to enter the boot loader; the boot loader knows only its own.
        virtual bool HearsAppFrames() const = 0;
        // A restart forgets the bytes that are still to make a frame.
        virtual bool Restarting() const = 0;
        // A whole application frame with a right checksum, first to last byte.
        virtual void AppFrame(const std::vector<uint8_t>& frame, uint64_t startNs,
                              uint64_t endNs) = 0;
        // A whole boot frame with a right CRC. Returns where a damage fault flips a byte of it,
        // which makes it a damaged frame; nothing when the frame was taken.
        virtual std::optional<size_t> BootFrame(std::span<const uint8_t> frame, uint64_t startNs,
                                                uint64_t endNs) = 0;
        // A boot frame that failed its CRC or was damaged, after it was logged.
        virtual void BootFrameFailed(uint8_t seq, uint64_t endNs) = 0;

    protected:
        ~Handler() = default;
    };

    FrameFinder(Handler& handler, FrameLog& log);

    // A byte that arrived at atNs.
    void Receive(uint8_t byte, uint64_t atNs);
    // Forgets the bytes that are still to make a frame.
    void Clear();

private:
    using Bytes = std::vector<uint8_t>;

    void FindFrames();
    bool IsStart(uint8_t byte) const;
    size_t NextStart(size_t from) const;
    bool SkipToWholeFrame();
    bool WholeFrameAt(size_t at) const;
    void TakeAppFrame();
    void TakeBootFrame();
    void BootFrameFailed(size_t total, uint64_t endNs, std::string note);
    void LogUnlogged(size_t count, std::string note);
    void DropGarbage(size_t count, std::string note);
    void DropFront(size_t count);

    Handler& handler_;
    FrameLog& log_;
    // The bytes from a frame's start on, with their times of arrival; the first logged_ of them
    // are in the log already, as part of a frame that failed.
    Bytes bytes_;
    std::vector<uint64_t> times_;
    size_t logged_ = 0;
    uint64_t lastByteNs_ = 0;
};

}  // namespace vm430::sim
