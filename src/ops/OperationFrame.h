#pragma once

#include <QApplication>
#include <cstdint>

namespace vm430 {

inline constexpr const char* kLineSettings = "115200,n,8,1";

// Total lengths of accepted answers: a bare acknowledgement, and one with a single data byte.
inline constexpr int32_t kAcknowledgedLength = 6;
inline constexpr int32_t kOneByteAnswerLength = 7;

// The outcome sounds: high for success, low for failure.
inline constexpr uint32_t kSuccessHz = 1000;
inline constexpr uint32_t kFailureHz = 300;
inline constexpr uint32_t kOutcomeBeepMs = 300;
// The longer low beep of a failure that the panel shows in red.
inline constexpr uint32_t kAlarmBeepMs = 500;

// The hourglass for as long as an operation runs, and the normal cursor again however it ends.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace vm430
