/*
 * A settings store over one registry key under HKEY_LOCAL_MACHINE, its subkey path given at
 * construction; the integer and text writes both pass through the private Write.
 */
#pragma once

#include <string>

#include "SettingsStore.h"

namespace vm430 {

// The settings key in the Windows registry under HKEY_LOCAL_MACHINE.
class RegistrySettingsStore final : public SettingsStore {
public:
    explicit RegistrySettingsStore(std::string subKey) : subKey_(std::move(subKey)) {}

    std::optional<SettingsKey> ReadKey() override;
    bool WriteInteger(std::string_view name, uint32_t value) override;
    bool WriteText(std::string_view name, std::string_view value) override;

private:
    bool Write(std::string_view name, unsigned long type, const void* data, unsigned long size);

    std::string subKey_;
};

}  // namespace vm430
