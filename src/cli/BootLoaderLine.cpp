/*
 * Adapts the download library's boot-loader client to the command-line tool: the client is bound
 * to one port, its progress is reported in ints, and its integer results become booleans.
 */
#include "BootLoaderLine.h"

#include "BootProtocol.h"

namespace vm430::cli {

BootLoaderLine::BootLoaderLine(SerialPorts& ports, Clock& clock, int comNo, Progress progress,
                               WireTrace& trace)
    : client_(ports, clock, dfu::BootLoaderClient::OnlyPort{comNo}, trace) {
    // The client counts in size_t, and the callback is moved into the lambda so the client keeps
    // its own copy.
    client_.SetProgress([progress = std::move(progress)](size_t done, size_t total) {
        progress(static_cast<int>(done), static_cast<int>(total));
    });
}

bool BootLoaderLine::ResetToIsp() {
    return client_.ResetToIsp(boot::kBootLoaderId, boot::kBootLoaderKey) == 1;
}

bool BootLoaderLine::Download(std::span<const uint8_t> image, uint16_t checksum) {
    return client_.Download(image.data(), boot::kImageAddress, static_cast<uint32_t>(image.size()),
                            checksum) != 0;
}

bool BootLoaderLine::ResetToAp() {
    return client_.ResetToAp() == 1;
}

}  // namespace vm430::cli
