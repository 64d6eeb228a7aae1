// DFU.dll as a Windows caller loads it: by name at run time, its three entry points looked up
// by their exported names, then called in turn against the module the library finds. Prints
// each call's result and exits with a bit set for each call that failed (8: the library or an
// entry point is missing).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "ZfwFormat.h"

namespace {

using ResetToIsp = int32_t(__cdecl*)(uint32_t, uint32_t);
using Download = int32_t(__cdecl*)(const uint8_t*, uint32_t, uint32_t, uint32_t);
using ResetToAp = int32_t(__cdecl*)();

constexpr uint32_t kBootLoaderId = 0x9506;
constexpr uint32_t kBootLoaderKey = 0x824D;
constexpr int kMissing = 8;

// The image wine_tests expects the module to report afterwards, by its sum.
std::vector<uint8_t> PlainImage() {
    std::vector<uint8_t> image(5000);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 7);
    }
    return image;
}

template <typename Function>
Function EntryPoint(HMODULE library, const char* name) {
    FARPROC address = GetProcAddress(library, name);
    if (address == nullptr) {
        std::printf("%s: not exported (error %lu)\n", name, GetLastError());
    }
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

int CallTheThree(HMODULE library) {
    const auto resetToIsp = EntryPoint<ResetToIsp>(library, "DFU_Reset_To_ISP");
    const auto download = EntryPoint<Download>(library, "DFU_Download");
    const auto resetToAp = EntryPoint<ResetToAp>(library, "DFU_Reset_To_AP");
    if (resetToIsp == nullptr || download == nullptr || resetToAp == nullptr) {
        return kMissing;
    }
    const std::vector<uint8_t> image = PlainImage();
    const int32_t ready = resetToIsp(kBootLoaderId, kBootLoaderKey);
    std::printf("DFU_Reset_To_ISP: %d\n", static_cast<int>(ready));
    const int32_t written =
        download(image.data(), 0, static_cast<uint32_t>(image.size()), vm430::ImageSum(image));
    std::printf("DFU_Download: %d\n", static_cast<int>(written));
    const int32_t started = resetToAp();
    std::printf("DFU_Reset_To_AP: %d\n", static_cast<int>(started));
    return (ready == 1 ? 0 : 1) | (written != 0 ? 0 : 2) | (started == 1 ? 0 : 4);
}

}  // namespace

int main() {
    HMODULE library = LoadLibraryW(L"DFU.dll");
    if (library == nullptr) {
        std::printf("DFU.dll: not loaded (error %lu)\n", GetLastError());
        return kMissing;
    }
    const int failed = CallTheThree(library);
    FreeLibrary(library);
    return failed;
}
