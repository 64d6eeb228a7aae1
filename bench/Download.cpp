/*
 * Times repeated downloads of one image through libDFU. It switches the module into its boot
 * loader and fills a 64 KiB buffer of 0xFF with a fixed-seed random image and its byte sum. It
 * then downloads the image kDownloads times and returns the median against the floor (13312 /
 * 11.52, about 1155.6 ms). Each failure returns a figure of 1e9 ms, which misses the target.
 */
#include "Download.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "BootProtocol.h"
#include "DFU.h"

namespace vm430::bench {
namespace {

constexpr uint32_t kImageLength = 13312;
constexpr int kDownloads = 5;
constexpr double kTarget = 1.06;
// The image's bytes alone at 115200 baud, 10 bits a byte: framing, answers and the
// library's own work are what the ratio shows.
constexpr double kFloorMs = kImageLength / 11.52;

Figure Failed(const char* what) {
    std::fprintf(stderr, "download: %s\n", what);
    return {std::string("download of a 13,312-byte image through libDFU (") + what + ")", kFloorMs,
            1e9, kTarget};
}

}  // namespace

Figure MeasureDownload() {
    if (DFU_Reset_To_ISP(boot::kBootLoaderId, boot::kBootLoaderKey) != 1) {
        return Failed("no boot loader");
    }
    // The fixed seed gives the same image, and so the same checksum, on every run.
    std::mt19937 random(7);
    std::vector<uint8_t> image(65536, 0xFF);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kImageLength; ++i) {
        image[i] = static_cast<uint8_t>(random());
        sum += image[i];
    }
    std::vector<double> samples;
    for (int i = 0; i < kDownloads; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // Only the low 16 bits of the byte sum are passed as the checksum.
        const int32_t result = DFU_Download(image.data(), 0, kImageLength, sum & 0xFFFF);
        const auto took = std::chrono::steady_clock::now() - start;
        if (result == 0) {
            return Failed("refused");
        }
        samples.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    // Reached only when every download succeeded; the module goes back to its application.
    DFU_Reset_To_AP();
    return {"download of a 13,312-byte image through libDFU", kFloorMs, Median(samples), kTarget};
}

}  // namespace vm430::bench
