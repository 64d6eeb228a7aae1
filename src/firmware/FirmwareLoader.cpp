// Choosing a firmware file and loading it into the image that the download sends.
#include <QFile>

#include "FirmwareFile.h"
#include "OperationFrame.h"
#include "TfrmModule.h"

namespace vm430 {

namespace {

constexpr uint32_t kRefusalBeepMs = 300;

// Leading and trailing blanks and control characters (codes 32 and below) taken off.
QString StripControls(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 32) {
        ++first;
    }
    while (last > first && text[last - 1].unicode() <= 32) {
        --last;
    }
    return text.mid(first, last - first);
}

}  // namespace

void TfrmModule::btnFileClick() {
    if (!state.SessionReady) {
        shComm->SetColour(kLampRed);
        pnMsg->setText(Text(Msg::StartScanModule));
        platform.sound.Beep(kFailureHz, kRefusalBeepMs);
        return;
    }
    btnFirmware->setEnabled(false);
    pbFirmware->setValue(0);
    if (!odFile.Execute()) {
        return;
    }
    edFile->setText(odFile.FileName);
    if (LoadFirmwareFile()) {
        btnFirmware->setEnabled(true);
    }
}

// Within Update Firmware the block nests in the download's, which holds until the download ends.
bool TfrmModule::LoadFirmwareFile() {
    const BlockedInput blocked(inputBlock_);
    return ReadChosenFile();
}

// The file named in edFile, read into the image; the outcome shown in pnMsg.
bool TfrmModule::ReadChosenFile() {
    const FileVerdict verdict = ReadFirmwareInto(firmware);
    if (verdict != FileVerdict::Loaded) {
        ShowLoadFailure(verdict);
        return false;
    }
    pnMsg->setText(Text(Msg::FirmwareFileLoaded));
    return true;
}

// What the loader makes of the file named in edFile, read into image; a blank path leaves image
// untouched.
TfrmModule::FileVerdict TfrmModule::ReadFirmwareInto(LoadedFirmware& image) {
    if (StripControls(edFile->text()).isEmpty()) {
        return FileVerdict::NoPath;
    }
    image.Clear();
    const std::unique_ptr<ReadableFile> file =
        platform.files.OpenForReading(QFile::encodeName(edFile->text()).toStdString());
    FirmwareHeader header;
    if (!file || !ReadFirmwareFile(*file, image, header)) {
        return FileVerdict::Unreadable;
    }
    return header.HasMagic() ? FileVerdict::Loaded : FileVerdict::NoMagic;
}

// A file that cannot be had flashes the panel red; one whose content is wrong leaves it red.
void TfrmModule::ShowLoadFailure(FileVerdict verdict) {
    switch (verdict) {
        case FileVerdict::NoPath:
            FlashFailure(Msg::PleaseSelectFirmwareFile);
            return;
        case FileVerdict::Unreadable:
            FlashFailure(Msg::FailedToLoadFirmware);
            return;
        case FileVerdict::NoMagic:
        case FileVerdict::NoImage:
            pnMsg->setText(Text(Msg::FailedToLoadFirmware));
            pnMsg->SetBackground(kAlarmRed);
            platform.pump.ProcessMessages();
            platform.sound.Beep(kFailureHz, kAlarmBeepMs);
            return;
        case FileVerdict::Loaded:
            return;
    }
}

// The text on a red panel for as long as the low beep lasts, then the panel's own colour.
void TfrmModule::FlashFailure(Msg text) {
    pnMsg->setText(Text(text));
    pnMsg->SetBackground(kAlarmRed);
    platform.pump.ProcessMessages();
    platform.sound.Beep(kFailureHz, kAlarmBeepMs);
    platform.pump.ProcessMessages();
    pnMsg->SetBackground(kActiveCaption);
}

}  // namespace vm430
