// COM numbers on Windows name the ports themselves.
#include <windows.h>

#include <algorithm>

#include "CommSettings.h"
#include "SerialPortNames.h"
#include "WideText.h"

namespace vm430 {

std::string ComPortDevice(int number) {
    return WindowsComDevice(number);
}

AccessRemedy PortAccessRemedy() {
    return AccessRemedy::CloseOtherProgram;
}

namespace {

// What QueryDosDeviceW writes: names, each ended by a zero, the list by another.
std::vector<std::wstring> SplitNames(const std::vector<wchar_t>& list, DWORD length) {
    std::vector<std::wstring> names;
    for (DWORD start = 0; start < length && list[start] != L'\0';) {
        names.emplace_back(&list[start]);
        start += static_cast<DWORD>(names.back().size()) + 1;
    }
    return names;
}

// The targets of a DOS device name, or every DOS device name for none; the list grows until
// the system's fits.
std::vector<std::wstring> QueryDosDevices(const wchar_t* name) {
    std::vector<wchar_t> list(16384);
    for (;;) {
        const DWORD length = QueryDosDeviceW(name, list.data(), static_cast<DWORD>(list.size()));
        if (length != 0) {
            return SplitNames(list, length);
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || list.size() > (1u << 22)) {
            return {};
        }
        list.resize(list.size() * 4);
    }
}

}  // namespace

// The system's DOS device names hold a COMn for every serial port it has, USB adapters
// included, with the device it stands for.
std::vector<ListedPort> SystemComPorts() {
    std::vector<ListedPort> ports;
    for (const std::wstring& name : QueryDosDevices(nullptr)) {
        const int number = ComNumberOf(Utf8FromWide(name));
        if (number == 0) {
            continue;
        }
        const std::vector<std::wstring> targets = QueryDosDevices(name.c_str());
        ports.push_back({number, WindowsComDevice(number),
                         targets.empty() ? std::string() : Utf8FromWide(targets.front())});
    }
    std::ranges::sort(ports, {}, &ListedPort::number);
    const auto [first, last] = std::ranges::unique(ports, {}, &ListedPort::number);
    ports.erase(first, last);
    return ports;
}

// A COM port can only be told by opening it: one that another program holds is denied.
DeviceAccess AccessOf(const std::string& device) {
    const HANDLE port = CreateFileW(WideFromUtf8(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const OpenError error = OpenErrorOfWindows(GetLastError());
        return error == OpenError::InUse ? DeviceAccess::Denied : DeviceAccess::Missing;
    }
    CloseHandle(port);
    return DeviceAccess::Allowed;
}

std::vector<std::string> ConsoleDevices() {
    return {};
}

}  // namespace vm430
