// The two values the tool remembers between runs: the COM port of the module found last, and
// the language.
#include "SettingsNames.h"
#include "TfrmModule.h"

namespace vm430 {

namespace {

// Exact and case-sensitive: any other spelling is English.
LanguageIndex LanguageOf(const std::string& name) {
    if (name == kLanguageNames[ChineseGB]) {
        return ChineseGB;
    }
    if (name == kLanguageNames[ChineseBIG5]) {
        return ChineseBIG5;
    }
    return English;
}

}  // namespace

// Reading stops at the first value that is not of its type: what came before stays, the rest
// keeps its default.
void TfrmModule::ReadSettings() {
    const std::optional<SettingsKey> key = platform.settings.ReadKey();
    if (!key) {
        return;
    }
    const SettingValue* port = key->Find(kScanCommNo);
    if (port != nullptr && port->kind != SettingValue::Kind::Integer) {
        return;
    }
    state.CommNo = port != nullptr ? static_cast<int32_t>(port->integer) : 0;

    const SettingValue* language = key->Find(kLanguageFlag);
    if (language != nullptr && language->kind != SettingValue::Kind::Text) {
        return;
    }
    state.LanguageName = language != nullptr ? language->text : kLanguageNames[English];
    state.LanguageIndex = LanguageOf(state.LanguageName);
}

// A value that can't be stored still holds for this run; the user is not told.
void TfrmModule::SaveScanCommNo() {
    (void)platform.settings.WriteInteger(kScanCommNo, static_cast<uint32_t>(state.CommNo));
}

void TfrmModule::SaveLanguageFlag() {
    (void)platform.settings.WriteText(kLanguageFlag, state.LanguageName);
}

}  // namespace vm430
