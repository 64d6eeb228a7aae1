#pragma once

#include <functional>
#include <memory>

#include "Clock.h"
#include "MessagePump.h"
#include "ModuleSession.h"
#include "Output.h"
#include "Record.h"
#include "SecureRandom.h"
#include "SerialPort.h"
#include "SettingsStore.h"
#include "WireTrace.h"

namespace vm430::cli {

// Nothing to serve between the bytes: the tool has no window.
class NoWindow final : public MessagePump {
public:
    void ProcessMessages() override {}
};

// What every command works with. The program fills it with the machine's services; a test may
// fill it with its own.
struct Tool {
    Clock& clock;  // its pauses end early once a stop is requested
    Output& output;
    Record* record;  // null without --record
    SettingsStore& settings;
    SecureRandom& random;
    WireTrace& trace;
    std::function<bool()> stopRequested;
    // Serial ports for one thread: each module's job has its own.
    std::function<std::unique_ptr<SerialPorts>()> portsForThread;
    NoWindow pump{};
};

}  // namespace vm430::cli
