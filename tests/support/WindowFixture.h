#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "QtPrinters.h"
#include "TfrmModule.h"
#include "support/FakePlatform.h"

namespace vm430 {

// A fresh window on fake services, with its settings file in a temporary folder.
class WindowFixture : public testing::Test {
protected:
    // The first lines of a settings file, before its values.
    static constexpr const char* kSettingsHeader =
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools]\n";

    QString SettingsPath() const { return folder_.filePath(QStringLiteral("settings.reg")); }

    void WriteSettings(const QByteArray& text) const {
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text), text.size());
    }

    QByteArray ReadSettings() const {
        QFile file(SettingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Builds the window as the program does at start (creation, then the first show).
    TfrmModule& Start(const QString& settingsPath = {}) {
        window_.reset();
        platform_ =
            std::make_unique<FakePlatform>(settingsPath.isEmpty() ? SettingsPath() : settingsPath);
        state_ = AppState{};
        window_ = std::make_unique<TfrmModule>(platform_->View(), state_);
        window_->show();
        return *window_;
    }

    FakePlatform& Platform() { return *platform_; }
    AppState& State() { return state_; }

private:
    QTemporaryDir folder_;
    std::unique_ptr<FakePlatform> platform_;
    AppState state_;
    std::unique_ptr<TfrmModule> window_;
};

}  // namespace vm430
