// Update Firmware: the module is told to restart into its boot loader, and the image of the
// chosen file goes to it through the download library.
#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "BootProtocol.h"
#include "FirmwareFile.h"
#include "OperationFrame.h"
#include "TfrmModule.h"

namespace vm430 {

namespace {

constexpr uint32_t kRestartWaitMs = 5000;
constexpr uint32_t kStepMs = 200;
constexpr uint32_t kApplicationStartMs = 1000;
constexpr uint32_t kCompleteHz = 2730;
constexpr uint32_t kCompleteBeepMs = 500;

// The runs of full stops behind "Update Firmware", one per moment.
constexpr const char* kSecondAttemptDots = "....";
constexpr const char* kThirdAttemptDots = ".....";
constexpr const char* kFourthAttemptDots = ".....";
constexpr const char* kFinishingDots = "......";
constexpr const char* kStartingDots = ".......";

// What comes before download attempts 2 to 4, in order.
struct RetryStep {
    int position;
    uint32_t waitBeforeMs;
    const char* dots;
    uint32_t waitAfterMs;
};
constexpr std::array<RetryStep, 3> kRetrySteps = {{
    {50, 0, kSecondAttemptDots, 500},
    {55, 1000, kThirdAttemptDots, 1000},
    {60, 2000, kFourthAttemptDots, 2000},
}};
constexpr int kAfterLastAttempt = 65;

}  // namespace

void TfrmModule::btnFirmwareClick() {
    WaitCursor cursor;
    pnMsg->setText(QString());
    const BlockedInput blocked(inputBlock_);
    platform.pump.ProcessMessages();
    pbFirmware->setValue(0);
    if (state.SessionReady) {
        if (!FileFitForUpdate()) {
            return;
        }
        SendModuleToBootLoader();
    }
    pbFirmware->setValue(20);
    platform.pump.ProcessMessages();
    if (LoadFirmwareFile()) {
        DownloadFirmware();
    }
}

// Once told to restart, the module waits in its boot loader for an image; a file that the
// reload would refuse, or that holds no image, must not send it there. The file is read as the
// reload will read it, into an image of its own, and its failure shown as the loader shows it.
bool TfrmModule::FileFitForUpdate() {
    const auto image = std::make_unique<LoadedFirmware>();
    FileVerdict verdict = ReadFirmwareInto(*image);
    if (verdict == FileVerdict::Loaded && image->ImageLength == 0) {
        verdict = FileVerdict::NoImage;
    }
    ShowLoadFailure(verdict);
    return verdict == FileVerdict::Loaded;
}

// The firmware-update command twice; neither answer matters, the module restarts anyway. The
// session ends with it, whether or not the port opened.
void TfrmModule::SendModuleToBootLoader() {
    if (session.Open(state.CommNo)) {
        (void)session.EnterFirmwareUpdate();
        session.Close();
    }
    Pause(kRestartWaitMs);
    EndSession();
}

void TfrmModule::DownloadFirmware() {
    platform.pump.ProcessMessages();
    Pause(kStepMs);
    const int32_t isp = CallLibrary(
        [this] { return platform.download.ResetToIsp(boot::kBootLoaderId, boot::kBootLoaderKey); });
    if (isp != 1) {
        FlashFailure(Msg::DeviceError);
        return;
    }
    pbFirmware->setValue(40);
    pnMsg->setText(Text(Msg::UpdateFirmware));
    platform.pump.ProcessMessages();
    Pause(kStepMs);
    // A last attempt that fails leaves the module in its boot loader, where the next update
    // finds it; starting the application or reporting completion would hide the failure.
    if (!DownloadWithRetries()) {
        FlashFailure(Msg::DeviceError);
        return;
    }
    StartUpdatedApplication();
}

// The bar moves to kAfterLastAttempt once the last attempt has returned, whatever it returned.
bool TfrmModule::DownloadWithRetries() {
    if (DownloadImage()) {
        return true;
    }
    for (const RetryStep& step : kRetrySteps) {
        pbFirmware->setValue(step.position);
        Pause(step.waitBeforeMs);
        ShowUpdateProgress(step.dots);
        Pause(step.waitAfterMs);
        const bool downloaded = DownloadImage();
        if (&step == &kRetrySteps.back()) {
            pbFirmware->setValue(kAfterLastAttempt);
        }
        if (downloaded) {
            return true;
        }
    }
    return false;
}

bool TfrmModule::DownloadImage() {
    return CallLibrary([this] {
               return platform.download.Download(firmware.FirmwareImage.data(), boot::kImageAddress,
                                                 firmware.ImageLength, firmware.ImageChecksum);
           }) != 0;
}

void TfrmModule::StartUpdatedApplication() {
    ShowUpdateProgress(kFinishingDots);
    pbFirmware->setValue(70);
    Pause(kStepMs);
    ShowUpdateProgress(kStartingDots);
    Pause(kStepMs);
    pbFirmware->setValue(80);
    CallLibrary([this] { return platform.download.ResetToAp(); });
    Pause(kApplicationStartMs);
    pnMsg->setText(Text(Msg::FirmwareUpdateComplete));
    platform.pump.ProcessMessages();
    pbFirmware->setValue(90);
    platform.sound.Beep(kCompleteHz, kCompleteBeepMs);
    platform.pump.ProcessMessages();
    pbFirmware->setValue(100);
    platform.pump.ProcessMessages();
}

// A library call takes seconds. It runs on a thread of its own while the window's thread goes
// on processing the window's events (input stays blocked), so the window keeps painting and
// answering the desktop. Waiting for its end is no pause: it ends when the call does, so it is
// no business of the clock's. Where no thread can be had, the call runs here.
int32_t TfrmModule::CallLibrary(const std::function<int32_t()>& call) {
    std::packaged_task<int32_t()> task(call);
    std::future<int32_t> result = task.get_future();
    std::thread worker;
    try {
        worker = std::thread(std::move(task));
    } catch (const std::system_error&) {
        return call();
    }
    do {
        platform.pump.ProcessMessages();
    } while (result.wait_for(std::chrono::milliseconds(kPauseSliceMs)) !=
             std::future_status::ready);
    worker.join();
    return result.get();
}

// "Update Firmware" in the current language, a run of full stops behind it.
void TfrmModule::ShowUpdateProgress(const char* dots) {
    pnMsg->setText(Text(Msg::UpdateFirmware) + QLatin1String(dots));
    platform.pump.ProcessMessages();
}

}  // namespace vm430
