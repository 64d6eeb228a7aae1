/*
 * Describes a .ZFW firmware file as one inspect event: the magic, the file and image lengths, the
 * checksum, the image's SHA-256 and how many bytes past the image the module would ignore.
 */
#include <iostream>

#include "Commands.h"
#include "ExitCode.h"
#include "FirmwareInput.h"
#include "Usage.h"

namespace vm430::cli {

namespace {

Event InspectEvent(const FirmwareInput& input) {
    const FirmwareHeader& header = input.header;
    return {
        {"event", "inspect"},
        {"ok", true},
        {"file", input.path},
        {"magic", std::string(header.bytes.begin(), header.bytes.begin() + kFirmwareMagic.size())},
        {"file_length", input.fileLength},
        {"image_length", input.firmware.ImageLength},
        {"checksum", input.firmware.ImageChecksum},
        {"image_sha256", input.sha256},
        {"longer_than_module_takes", input.ignoredBytes > 0},
        {"ignored_bytes", input.ignoredBytes}};
}

}  // namespace

// Touches no port: the file alone.
int RunInspect(Tool& tool, const std::string& file) {
    std::string error;
    const std::unique_ptr<FirmwareInput> input = LoadFirmwareInput(file, error);
    // A file that cannot be loaded is reported as a usage error, with the loader's message.
    if (!input) {
        return UsageError(std::cerr, error);
    }
    tool.output.Emit(InspectEvent(*input));
    return kExitDone;
}

}  // namespace vm430::cli
