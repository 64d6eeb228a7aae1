#include "BootLoaderLine.h"

#include "BootProtocol.h"

namespace vm430::cli {

// The machine's ports with all but one left out: the client looks for its boot loader on
// every port it may open.
class BootLoaderLine::OnePort final : public SerialPorts {
public:
    OnePort(SerialPorts& ports, int comNo) : ports_(ports), comNo_(comNo) {}

    OpenedPort Open(int number, std::string_view settings) override {
        if (number != comNo_) {
            return {nullptr, OpenError::NoSuchPort};
        }
        return ports_.Open(number, settings);
    }
    std::string DeviceName(int number) override {
        return number == comNo_ ? ports_.DeviceName(number) : std::string();
    }

private:
    SerialPorts& ports_;
    int comNo_;
};

// The client takes no trace yet; the application's frames before and after are traced by the
// session.
BootLoaderLine::BootLoaderLine(SerialPorts& ports, Clock& clock, int comNo, Progress progress,
                               [[maybe_unused]] WireTrace& trace)
    : onePort_(std::make_unique<OnePort>(ports, comNo)),
      client_(*onePort_, clock, [comNo] { return comNo; }),
      progress_(std::move(progress)) {}

BootLoaderLine::~BootLoaderLine() = default;

bool BootLoaderLine::ResetToIsp() {
    return client_.ResetToIsp(boot::kBootLoaderId, boot::kBootLoaderKey) == 1;
}

// The client reports no blocks on the way yet: the start and the end only.
bool BootLoaderLine::Download(std::span<const uint8_t> image, uint16_t checksum) {
    const int blocks = static_cast<int>((image.size() + dfu::BootLoaderClient::kBlockSize - 1) /
                                        dfu::BootLoaderClient::kBlockSize);
    progress_(0, blocks);
    const bool stored = client_.Download(image.data(), boot::kImageAddress,
                                         static_cast<uint32_t>(image.size()), checksum) != 0;
    if (stored) {
        progress_(blocks, blocks);
    }
    return stored;
}

bool BootLoaderLine::ResetToAp() {
    return client_.ResetToAp() == 1;
}

}  // namespace vm430::cli
