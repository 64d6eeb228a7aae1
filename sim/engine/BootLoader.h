#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "BootProtocol.h"
#include "Faults.h"
#include "FrameLog.h"
#include "Line.h"
#include "ModuleState.h"

namespace vm430::sim {

// The module's boot loader: downloads an image block by block into its image store
// (ModuleState::image), checks it, and starts the application from it. While the application
// runs it hears the boot frames too, and heeds only the request to enter the boot loader.
class BootLoader {
public:
    BootLoader(ModuleState& state, Line& line, FrameLog& log, FaultPlan& faults,
               Restarts& restarts);

    // A whole boot frame with a right CRC that arrived from startNs to endNs. Returns where a
    // damage fault flips one of its bytes; nothing when it took the frame.
    std::optional<size_t> Take(std::span<const uint8_t> frame, uint64_t startNs, uint64_t endNs);
    // A boot frame with seq that failed its CRC or was damaged, ending at endNs.
    void Failed(uint8_t seq, uint64_t endNs);
    // A restart forgets a download in progress.
    void Forget() { download_.reset(); }

private:
    using Bytes = std::vector<uint8_t>;
    using Payload = std::span<const uint8_t>;
    // A download between Begin and the next restart.
    struct Download {
        uint32_t length = 0;
        uint16_t blockSize = 0;
        uint16_t expected = 0;                 // the next block to store
        std::optional<uint16_t> damagedNaked;  // the expected block a Damaged Nak went out for
        uint16_t Blocks() const;
        size_t BlockLength(uint16_t block) const;
    };
    struct Reply {
        boot::Answer type;
        Bytes payload;
        std::optional<Mode> restartTo;  // once the answer is out
    };

    void Handle(std::span<const uint8_t> frame, uint64_t startNs, uint64_t endNs,
                const FaultRule* fault);
    Reply AnswerTo(uint8_t type, uint8_t seq, Payload payload);
    Reply BeginDownload(Payload payload);
    Reply StoreBlock(uint8_t block, Payload payload);
    Reply VerifyImage(Payload payload);
    Reply StartApplication();
    Reply Nak(uint8_t request, boot::NakReason reason) const;
    Bytes NextBlock() const;
    void Send(const Reply& reply, uint8_t seq, uint64_t endNs, const FaultRule* fault);

    ModuleState& state_;
    Line& line_;
    FrameLog& log_;
    FaultPlan& faults_;
    Restarts& restarts_;
    std::optional<Download> download_;
};

}  // namespace vm430::sim
