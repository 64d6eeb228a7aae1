// Writes the seed corpus of the fuzz targets, each seed made by the code that makes such bytes
// for real: answers of the simulated module to the link's own command frames, .ZFW files from
// the simulator's packer, settings files from the settings writer, frames from the boot-loader
// protocol's frame builder.
//
//   fuzz-seeds DIR   writes DIR/serial_link, DIR/firmware_file, DIR/settings_file, DIR/boot_frames
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BootProtocol.h"
#include "Faults.h"
#include "FileSettingsStore.h"
#include "FirmwareImage.h"
#include "LinkInput.h"
#include "ModuleProtocol.h"
#include "ModuleEngine.h"
#include "RegistryFile.h"
#include "SerialLink.h"

namespace vm430::fuzz {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Writes named seed files into one folder, which the constructor makes along with any missing
// parents.
class Seeds {
public:
    explicit Seeds(fs::path folder) : folder_(std::move(folder)) {
        fs::create_directories(folder_);
    }
    // Binary mode, so the bytes land unchanged; a failed open or write throws, and main catches
    // it.
    void Write(const std::string& name, const Bytes& bytes) {
        std::ofstream out(folder_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + (folder_ / name).string());
        }
    }
    void Write(const std::string& name, const std::string& text) {
        Write(name, Bytes(text.begin(), text.end()));
    }

private:
    fs::path folder_;
};

// The command frame exactly as the link sends it: a link on a port that keeps what is written
// and never answers.
class CommandCatcher {
public:
    // Fresh ports for each call, so written holds just this command's frame; the send is never
    // answered, and its result is not needed.
    Bytes Frame(const Bytes& command) {
        Ports ports(clock_);
        SerialLink link(ports, clock_, pump_);
        link.OpenComm(1, "115200,n,8,1");
        link.SendCommand(command.data(), static_cast<int32_t>(command.size()));
        return ports.written;
    }

private:
    // Time moves only through Sleep, so waits cost no real time.
    class Clock final : public vm430::Clock {
    public:
        uint32_t NowMs() override { return now_; }
        void Sleep(uint32_t ms) override { now_ += ms; }

    private:
        uint32_t now_ = 0;
    };
    class Pump final : public MessagePump {
    public:
        void ProcessMessages() override {}
    };
    class Port final : public SerialPort {
    public:
        Port(Bytes& written, Clock& clock) : written_(written), clock_(clock) {}
        void Purge() override {}
        void Write(const uint8_t* data, size_t count) override {
            written_.insert(written_.end(), data, data + count);
        }
        bool ReadByte(uint8_t&) override { return false; }
        // Sleeps through the whole wait on the simulated clock and reports nothing to read, so the
        // link's silence time-out passes at once and SendCommand returns.
        bool WaitReadable(uint32_t ms) override {
            clock_.Sleep(ms);
            return false;
        }

    private:
        Bytes& written_;
        Clock& clock_;
    };
    class Ports final : public SerialPorts {
    public:
        explicit Ports(Clock& clock) : clock_(clock) {}
        // Any number and any settings open, and every port writes into the shared written buffer.
        OpenedPort Open(int, std::string_view) override {
            return {std::make_unique<Port>(written, clock_), OpenError::None};
        }
        std::string DeviceName(int) override { return "seeds"; }
        Bytes written;

    private:
        Clock& clock_;
    };

    Clock clock_;
    Pump pump_;
};

// The module's answer to one command, each byte with its arrival in ms after the command went
// out; a stream is cut after maxBytes.
std::vector<Arrival> ModuleAnswer(const Bytes& command, std::optional<sim::FaultRule> fault,
                                  size_t maxBytes = 2 * SerialLink::kBufferSize) {
    // A fresh engine for each answer, so one seed's fault or state never reaches another.
    sim::ModuleEngine module;
    if (fault) {
        module.AddFault(*fault);
    }
    const Bytes frame = CommandCatcher().Frame(command);
    // The frame reaches the module at time 0, so due times count from the moment the command went
    // out.
    module.HostWrote(frame.data(), frame.size(), 0);
    std::vector<Arrival> answer;
    uint64_t dueNs = 0;
    uint8_t byte = 0;
    // maxBytes bounds an answer that keeps coming, such as one from the stream fault.
    while (answer.size() < maxBytes && module.PeekByte(dueNs, byte)) {
        // Due times in ns are rounded up to whole ms: 1,500,000 ns gives (1,500,000 + 999,999) /
        // 1,000,000 = 2, and exactly 1,000,000 gives 1.
        answer.push_back({static_cast<uint32_t>((dueNs + 999'999) / 1'000'000), byte});
        module.PopByte();
    }
    return answer;
}

void SerialLinkSeeds(const fs::path& folder) {
    using sim::Fault;
    using sim::FaultRule;
    Seeds seeds(folder);
    const Bytes serialNumber{command::kSerialNumber, 0x00};
    const Bytes version{command::kVersion, 0x00};
    const Bytes exciterDelay{command::kExciter, exciter::kDelay};
    struct Seed {
        const char* name;
        uint8_t start;  // the clock's start: 0 at the wrap, more bytes further before it
        Bytes command;
        std::optional<FaultRule> fault;
    };
    // DecodeLinkInput sets the clock's start to 0 - start * 32, so start 1 is 32 ms before the
    // 32-bit wrap and start 20 is 640 ms before it.
    const Seed list[] = {
        {"serial-number", 0, serialNumber, {}},
        {"version-before-wrap", 1, version, {}},
        {"exciter-delay", 0, exciterDelay, {}},
        {"refusal", 0, exciterDelay, FaultRule(Fault::Refusal, {})},
        {"wrong-checksum", 0, serialNumber, FaultRule(Fault::WrongChecksum, {})},
        {"wrong-length", 0, serialNumber, FaultRule(Fault::WrongLength, {})},
        {"stray-byte", 0, serialNumber, FaultRule(Fault::StrayByte, {})},
        {"trickle-250ms", 20, version, FaultRule(Fault::Trickle, {}, {}, 1, -1, 250)},
        {"mid-frame-gap-350ms", 0, version, FaultRule(Fault::MidFrameGap, {}, {}, 1, -1, 350)},
        {"stream", 0, serialNumber, FaultRule(Fault::Stream, {})},
        {"silence", 0, serialNumber, FaultRule(Fault::Silence, {})},
    };
    for (const Seed& seed : list) {
        // Each seed is the start byte followed by the answer in chunks, in the form the
        // serial-link target decodes.
        seeds.Write(seed.name, EncodeLinkInput(seed.start, ModuleAnswer(seed.command, seed.fault)));
    }
}

// Each seed is the selector byte that FirmwareFileFuzz.cpp reads first, then a packed .ZFW file,
// then any extra 0xA5 bytes.
void FirmwareFileSeeds(const fs::path& folder) {
    Seeds seeds(folder);
    struct Seed {
        const char* name;
        uint8_t how;  // see FirmwareFileFuzz.cpp: 0 reads fine, 255 no length, else a read error
        size_t imageSize;
        size_t extraBytes;  // behind the image the tool loads
    };
    // By the loader target's formula, selector 120 puts the read error 119/253 of the way in,
    // about 47%, inside the image of the 4096-byte seed; selector 2 puts it at 1/253 of the
    // length.
    const Seed list[] = {
        {"small", 0, 200, 0},
        {"largest", 0, kMaxImageLength, 0},
        {"longer-than-loaded", 0, kMaxImageLength, 100},
        {"no-length", 255, 200, 0},
        {"read-error-in-image", 120, 4096, 0},
        {"read-error-in-header", 2, 200, 0},
    };
    for (const Seed& seed : list) {
        const std::optional<Bytes> image = sim::DemoImage(seed.imageSize, "VM430-QA7 V1.10");
        Bytes bytes{seed.how};
        // The packed file is the header followed by the scrambled image.
        const Bytes file = *sim::PackZfw(*image);
        bytes.insert(bytes.end(), file.begin(), file.end());
        // For the longer-than-loaded seed the image is already the largest, so these bytes lie
        // past what a load needs.
        bytes.insert(bytes.end(), seed.extraBytes, 0xA5);
        seeds.Write(seed.name, bytes);
    }
}

void SettingsFileSeeds(const fs::path& folder) {
    Seeds seeds(folder);
    using Kind = SettingValue::Kind;
    // Finds or adds the key and the value's name, then replaces the whole stored value, so a later
    // call with the same name overwrites both kind and content.
    auto set = [](RegistryFile& file, std::string_view key, SettingValue value) {
        SettingValue& stored = file.FindOrAddKey(key).values.FindOrAdd(value.name);
        stored = std::move(value);
    };
    RegistryFile empty;
    // What the writer makes of a file with no keys.
    seeds.Write("empty", empty.Format());

    RegistryFile tool;
    set(tool, kSettingsKeyPath,
        {.name = "ScanCommNo", .kind = Kind::Integer, .integer = 3, .text = {}});
    set(tool, kSettingsKeyPath,
        {.name = "LanguageFlag", .kind = Kind::Text, .integer = 0, .text = "ChineseGB"});
    seeds.Write("tool-values", tool.Format());

    // A copy of the tool's values with a second key added. Setting ScanCommNo again under the
    // tool's key turns it from an integer into text, and the values cover an empty name, quotes
    // and backslashes, and the Other kind.
    RegistryFile mixed = tool;
    set(mixed, "HKEY_CURRENT_USER\\Software\\Other",
        {.name = "", .kind = Kind::Text, .integer = 0, .text = "d"});
    set(mixed, "HKEY_CURRENT_USER\\Software\\Other",
        {.name = "Path", .kind = Kind::Text, .integer = 0, .text = R"(C:\a "b")"});
    set(mixed, "HKEY_CURRENT_USER\\Software\\Other",
        {.name = "Blob", .kind = Kind::Other, .integer = 0, .text = "hex:01,02,ff"});
    set(mixed, kSettingsKeyPath,
        {.name = "ScanCommNo", .kind = Kind::Text, .integer = 0, .text = "3"});
    set(mixed, kSettingsKeyPath,
        {.name = "Folder", .kind = Kind::Other, .integer = 0, .text = R"(C:\temp\)"});
    seeds.Write("other-keys-and-kinds", mixed.Format());

    // What a person or another program leaves in the file, which a write must keep.
    const std::string key = "[" + std::string(kSettingsKeyPath) + "]\r\n";
    // Written by hand: three bytes before the REGEDIT4 header, comment lines, a hex value
    // continued on the next line, and a line that is no value at all.
    seeds.Write("comments-and-foreign-lines",
                "\xEF\xBB\xBFREGEDIT4\r\n\r\n; saved by hand\r\n" + key +
                    "\"Blob\"=hex:01,02,\\\r\n  03,04\r\nnot a value line\r\n"
                    "\"ScanCommNo\"=dword:00000003\r\n; the end");
    // The key and one value, with no export header line in front.
    seeds.Write("not-an-export", key + "\"ScanCommNo\"=dword:00000003\r\n");
}

// Each seed begins with the three selector bytes that BootFramesFuzz.cpp reads: the payload limit
// times 5, the chunk size and the split point.
void BootFrameSeeds(const fs::path& folder) {
    using boot::Answer;
    using boot::Request;
    Seeds seeds(folder);
    // Builds one whole frame through the protocol's own AppendFrame.
    auto frame = [](auto type, uint8_t seq, const Bytes& payload) {
        Bytes out;
        boot::AppendFrame(out, static_cast<uint8_t>(type), seq, payload);
        return out;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts) {
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    Bytes identity;
    // The identity payload holds the boot loader's id and key, the image capacity and the largest
    // block, in that order.
    boot::PutU16(identity, boot::kBootLoaderId);
    boot::PutU16(identity, boot::kBootLoaderKey);
    boot::PutU32(identity, boot::kImageCapacity);
    boot::PutU16(identity, boot::kMaxBlockSize);
    Bytes nextBlock;
    boot::PutU16(nextBlock, 7);
    const Bytes ack = frame(Answer::Ack, 6, nextBlock);
    Bytes damaged = ack;
    // A one-bit change in the last byte, so the frame no longer matches the one built.
    damaged.back() ^= 0x01;
    const Bytes falseStart{boot::kStart, 0x81, 0x00, 0xFF, 0x03};  // promises 1023 bytes
    // A payload at the protocol's limit, for the largest-block seed.
    const Bytes block(boot::kMaxPayload, 0x5A);

    // Selectors: payload limit (x5), chunk, split; 13 is the client's limit of 64 bytes.
    seeds.Write("answers", join({{13, 0, 128},
                                 frame(Answer::Identity, 0, identity),
                                 ack,
                                 frame(Answer::Nak, 7, {uint8_t(boot::NakReason::Damaged)})}));
    // Chunk byte 3 feeds 4 bytes at a time, and split byte 100 puts about 39% (100/256) of the
    // line in part A.
    seeds.Write("noise-and-damage", join({{13, 3, 100}, {0x0E, 0x00, 0x91}, damaged, {0x00}, ack}));
    // Chunk byte 0 feeds one byte at a time, so the false start's promise of a long frame is seen
    // byte by byte before the real frames follow.
    seeds.Write("false-start", join({{13, 0, 60}, falseStart, ack, {0x11, 0x22}, ack}));
    // Limit byte 255 asks for 1275 bytes, which the frame check caps at boot::kMaxPayload; chunk
    // byte 15 feeds 16 bytes at a time.
    seeds.Write("largest-block", join({{255, 15, 200},
                                       frame(Request::Data, 3, block),
                                       frame(Request::Verify, 4, nextBlock)}));
}

}  // namespace
}  // namespace vm430::fuzz

int main(int argc, char** argv) {
    // Exits with 2 on wrong usage, 1 when a folder or file cannot be written, and 0 otherwise.
    if (argc != 2) {
        std::cerr << "usage: fuzz-seeds DIR\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    try {
        // Each target's seeds go in their own subfolder, and the first failure stops the rest.
        vm430::fuzz::SerialLinkSeeds(root / "serial_link");
        vm430::fuzz::FirmwareFileSeeds(root / "firmware_file");
        vm430::fuzz::SettingsFileSeeds(root / "settings_file");
        vm430::fuzz::BootFrameSeeds(root / "boot_frames");
    } catch (const std::exception& e) {
        std::cerr << "fuzz-seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
