#pragma once

#include <string>
#include <vector>

#include "Options.h"
#include "PortJobs.h"
#include "SerialPortNames.h"
#include "Tool.h"

namespace vm430::cli {

// Each command, given what it runs on; each gives the tool's exit status.

// The ports it is asked about, the S/N attempts of each port's first contact: the port the
// window stored gets one more, as in the window.
struct PortChoice {
    std::vector<int> ports;
    int storedPort = 0;  // 0: none
    int AttemptsFor(int port) const;
};

int RunPorts(Tool& tool);
int RunDoctor(Tool& tool);
int RunScan(Tool& tool, const std::vector<int>& ports);
int RunInfo(Tool& tool, const PortChoice& choice, bool userData);
int RunSetExciter(Tool& tool, const PortChoice& choice, const ExciterChange& change);
int RunFactoryDefault(Tool& tool, const PortChoice& choice);
// allPorts: every port is tried, and one without a module is no failure.
int RunUpdate(Tool& tool, const PortChoice& choice, bool allPorts, const std::string& file);
int RunInspect(Tool& tool, const std::string& file);

// The window's stored port (ScanCommNo), or 0 when it stored none that the tool can use.
int StoredPort(SettingsStore& settings);

// What a user does so that a port that refused access opens, in words.
std::string AccessRemedyText(AccessRemedy remedy);

// What the set-exciter command writes: the module's values with the asked ones replaced.
ExciterSettings Merged(const ExciterSettings& current, const ExciterChange& change);

}  // namespace vm430::cli
