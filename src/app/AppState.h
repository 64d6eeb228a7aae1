#pragma once

#include <cstdint>
#include <string>

#include "MessageTable.h"

namespace vm430 {

// What the tool keeps while it runs, beside the window's controls. One per window: the program
// has one, every test makes a fresh one.
struct AppState {
    int32_t CommNo = 0;  // current COM port number; 0 or less: no port known yet
    std::string LanguageName = kLanguageNames[English];
    int LanguageIndex = English;
    bool SessionReady = false;  // a scan has agreed a session key with the module
};

}  // namespace vm430
