#pragma once

#include <QString>
#include <array>

namespace vm430 {

// Every text the window shows in its captions and its message panel, one row per message,
// in the order of the table.
enum class Msg {
    ToolsTitle,
    StartScanModule,
    ParameterSetting,
    UpdateFirmwarePage,
    Exit,
    ScanModule,
    ExciterDelay,
    ExciterID,
    ExciterEnabled,
    SerialNumber,
    Version,
    ScanCom,
    GetModuleInfoOk,
    GetModuleInfoError,
    ModuleNotFind,
    SetExciter,
    SetExciterOk,
    SetExciterError,
    UserData,
    WriteUserData,
    ClearUserData,
    SetUserPin,
    SetModule,
    SetOk,
    SetError,
    SetFactoryDefault,
    SetFactoryDefaultOk,
    SetFactoryDefaultError,
    UpdateFirmware,
    SelectFirmwareFile,
    FirmwareFileLoaded,
    FailedToLoadFirmware,
    PleaseSelectFirmwareFile,
    FirmwareUpdateComplete,
    DeviceError,
    Count
};

// Columns of the table, and the names under which the language is stored.
enum LanguageIndex { English = 0, ChineseGB = 1, ChineseBIG5 = 2 };
inline constexpr int kLanguageCount = 3;
inline constexpr std::array<const char*, kLanguageCount> kLanguageNames = {"English", "ChineseGB",
                                                                           "ChineseBIG5"};

// UTF-8 texts: English, simplified Chinese, traditional Chinese.
using MessageRow = std::array<const char*, kLanguageCount>;
extern const std::array<MessageRow, static_cast<size_t>(Msg::Count)> MessageTable;

// The text of a row in a language (0..2).
QString MessageText(Msg row, int languageIndex);

}  // namespace vm430
