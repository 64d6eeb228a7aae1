/*
 * Diagnoses why serial ports cannot be used, without talking to any module. It maps the COM
 * numbers to devices and checks the port folder, group membership, programs holding ports,
 * ModemManager and the system console, emitting one finding event per problem. Each check appends
 * to a shared findings list. The port-folder check runs first because its verdict keeps the
 * no-ports check silent. Blocking findings decide the exit status, which a closing summary event
 * repeats.
 */
#include <vector>

#include "Commands.h"
#include "ExitCode.h"
#include "PortFolder.h"
#include "PortList.h"
#include "SerialPortNames.h"
#include "SystemFacts.h"

namespace vm430::cli {

namespace {

constexpr const char* kSerialGroup = "dialout";
constexpr const char* kModemManager = "ModemManager";

// A COM number that maps to a device, with this user's access to it read once so every check uses
// the same verdict.
struct MappedPort {
    int number;
    std::string device;
    DeviceAccess access;
};

std::vector<MappedPort> MappedPorts() {
    std::vector<MappedPort> ports;
    // Numbers with no device are dropped, so an empty result means no COM number maps to anything.
    for (const int number : AllPorts()) {
        const std::string device = ComPortDevice(number);
        if (!device.empty()) {
            ports.push_back({number, device, AccessOf(device)});
        }
    }
    return ports;
}

std::string PortText(const MappedPort& port) {
    return "COM" + std::to_string(port.number) + " (" + port.device + ")";
}

// Every finding has the same five keys in this order; callers add port and pid afterwards where
// they know them.
Event Finding(const char* kind, bool blocking, const std::string& message,
              const std::string& remedy) {
    return {{"event", "finding"},
            {"kind", kind},
            {"blocking", blocking},
            {"message", message},
            {"remedy", remedy}};
}

// Ports this user may not open, and why: most often the serial group is missing.
void CheckGroup(const std::vector<MappedPort>& ports, std::vector<Event>& findings) {
    std::string refused;
    for (const MappedPort& port : ports) {
        if (port.access == DeviceAccess::Denied) {
            // Joins the denied ports with commas, putting the separator only before the second and
            // later ones.
            refused += (refused.empty() ? "" : ", ") + PortText(port);
        }
    }
    const GroupMembership membership = MembershipOf(kSerialGroup);
    const std::string user = UserName().empty() ? "this user" : UserName();
    const std::string denied = refused.empty() ? "" : "; ports refused: " + refused;
    // When group membership cannot be the cause (an administrator, no such group, or the group
    // already active in this login), a refusal points at the devices' own group and mode instead.
    if (IsAdministrator() || !membership.groupExists || membership.active) {
        if (!refused.empty()) {
            findings.push_back(Finding("port_denied", true, "this user may not open " + refused,
                                       "check the devices' group and mode: ls -l"));
        }
        return;
    }
    // Listed but not active: the group was added after this login began.
    if (membership.listed) {
        findings.push_back(Finding(
            "dialout", true, user + " is in the dialout group, but this login is not yet" + denied,
            "log out and in again (id -nG then lists dialout)"));
        return;
    }
    findings.push_back(Finding("dialout", true,
                               user +
                                   " is not in the dialout group, whose members may open "
                                   "serial ports" +
                                   denied,
                               AccessRemedyText(AccessRemedy::JoinDialoutGroup)));
}

std::string HolderRemedy(const ProcessHolder& holder) {
    // ModemManager gets the same udev rule as the ModemManager check; any other holder is named by
    // its process id.
    if (holder.name == kModemManager) {
        return "keep ModemManager off the adapter with a udev rule "
               "(ENV{ID_MM_DEVICE_IGNORE}=\"1\")";
    }
    return "close that program (kill " + std::to_string(holder.pid) + "), then try again";
}

// A program that holds the device. The other end of a pseudo-terminal (a simulator) keeps it
// open by design, so there only a lock file counts.
std::optional<ProcessHolder> Holder(const std::string& device) {
    // A lock file names its holder even on a pseudo-terminal, so it is asked first.
    if (std::optional<ProcessHolder> holder = LockFileHolder(device)) {
        return holder;
    }
    return device.starts_with("/dev/pts/") ? std::nullopt : OpenFileHolder(device);
}

// Ports another program holds: named from its lock file or its open files, else found by an
// open that fails (which sends nothing).
void CheckHolders(Tool& tool, const std::vector<MappedPort>& ports, std::vector<Event>& findings) {
    const std::unique_ptr<SerialPorts> serial = tool.portsForThread();
    for (const MappedPort& port : ports) {
        // Ports that are not Allowed are skipped; denied ones are the group check's concern.
        if (port.access != DeviceAccess::Allowed) {
            continue;
        }
        if (const std::optional<ProcessHolder> holder = Holder(port.device)) {
            const std::string name = holder->name.empty() ? "a program" : holder->name;
            Event finding = Finding("port_held", true,
                                    PortText(port) + " is held by " + name + " (process " +
                                        std::to_string(holder->pid) + ")",
                                    HolderRemedy(*holder));
            // Port and pid go in as fields so a script can act on them without parsing the
            // message.
            finding["port"] = port.number;
            finding["pid"] = holder->pid;
            findings.push_back(finding);
        } else if (serial->Open(port.number, "").error == OpenError::InUse) {
            Event finding =
                Finding("port_held", true, PortText(port) + " is held by another program",
                        "find it with: sudo fuser -v " + port.device);
            finding["port"] = port.number;
            findings.push_back(finding);
        }
    }
}

void CheckModemManager(std::vector<Event>& findings) {
    // Reported on its running alone, even when no port is held yet, as a blocking finding.
    if (const std::optional<ProcessHolder> running = RunningProcess(kModemManager)) {
        findings.push_back(Finding(
            "modem_manager", true,
            "ModemManager is running (process " + std::to_string(running->pid) +
                "): it probes new USB serial adapters and may hold the port or send it bytes",
            "keep it off the adapter with a udev rule (ENV{ID_MM_DEVICE_IGNORE}=\"1\"), or stop "
            "it: sudo systemctl disable --now ModemManager"));
    }
}

// The console is a note, not a fault: modules on other ports are not kept from the user.
void CheckConsole(std::vector<Event>& findings) {
    // One non-blocking finding per console device, so these never change the exit status.
    for (const std::string& device : ConsoleDevices()) {
        findings.push_back(Finding("console", false,
                                   device + " is the system console: it gets no COM number and is "
                                            "never scanned",
                                   "attach the module to another serial port, such as a USB "
                                   "serial adapter"));
    }
}

// A port folder that is ignored (rightly: others could plant links in it) hides its links; the
// user must hear that before being told to link devices.
bool CheckPortFolder(std::vector<Event>& findings) {
    const std::string folder = PortFolderPath();
    std::string why;
    std::string remedy;
    // None and Missing both leave nothing to report: the folder's links are honoured, or there are
    // none to lose.
    switch (PortFolderDistrustOf(folder)) {
        case FolderDistrust::None:
        case FolderDistrust::Missing:
            return false;
        case FolderDistrust::NotAFolder:
            why = "it is not a folder (a file or a link stands in its place)";
            remedy = "remove it (rm " + folder + "); the tool makes the folder again";
            break;
        case FolderDistrust::OtherOwner:
            why = "it belongs to another user";
            remedy = "remove it (sudo rm -r " + folder + "), then link the devices again";
            break;
        case FolderDistrust::WritableByOthers:
            why = "its group or others may write to it, so anyone could plant a link in it";
            remedy = "chmod go-w " + folder;
            break;
    }
    findings.push_back(Finding(
        "port_folder", true,
        "the port folder " + folder + " is ignored, with every COMn link " + "in it: " + why,
        remedy));
    // True tells CheckAnyPort that an empty port list is already explained.
    return true;
}

void CheckAnyPort(const std::vector<MappedPort>& ports, bool folderIgnored,
                  std::vector<Event>& findings) {
    // Silent when ports exist, or when the ignored folder already accounts for there being none.
    if (!ports.empty() || folderIgnored) {
        return;
    }
    // Where COM numbers name the ports themselves (Windows) there is no folder to link in.
    const std::string folder = PortFolderPath();
    std::string remedy = "plug in the module's USB serial adapter";
    // The link remedy is added only where a folder path exists.
    if (!folder.empty()) {
        remedy += ", or link a device as COMn in " + folder;
    }
    findings.push_back(
        Finding("no_ports", true, "no serial port is found on COM1 to COM16", remedy));
}

}  // namespace

int RunDoctor(Tool& tool) {
    const std::vector<MappedPort> ports = MappedPorts();
    std::vector<Event> findings;
    // The folder check must run before CheckAnyPort, which takes its verdict.
    const bool folderIgnored = CheckPortFolder(findings);
    CheckAnyPort(ports, folderIgnored, findings);
    CheckGroup(ports, findings);
    CheckHolders(tool, ports, findings);
    CheckModemManager(findings);
    CheckConsole(findings);
    // Counts blocking findings while emitting each one in list order; for example, a dialout
    // finding plus a console note gives problems 1 and status kExitFailed.
    int problems = 0;
    for (const Event& finding : findings) {
        problems += finding.value("blocking", false) ? 1 : 0;
        tool.output.Emit(finding);
    }
    const int status = problems == 0 ? kExitDone : kExitFailed;
    tool.output.Emit({{"event", "summary"},
                      {"op", "doctor"},
                      {"ok", problems == 0},
                      {"problems", problems},
                      {"exit_code", status}});
    return status;
}

}  // namespace vm430::cli
