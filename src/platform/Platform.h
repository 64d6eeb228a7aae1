#pragma once

#include "Clock.h"
#include "DownloadLibrary.h"
#include "FileDialog.h"
#include "Files.h"
#include "MessagePump.h"
#include "SecureRandom.h"
#include "SerialPort.h"
#include "SettingsStore.h"
#include "Sound.h"

namespace vm430 {

// The operating-system services that the window and its operations use, handed to the
// window when it is built: the real ones in the program, fakes in tests.
struct Platform {
    Clock& clock;
    MessagePump& pump;
    Sound& sound;
    SettingsStore& settings;
    FileDialog& fileDialog;
    SerialPorts& ports;
    SecureRandom& random;
    Files& files;
    DownloadLibrary& download;
};

}  // namespace vm430
