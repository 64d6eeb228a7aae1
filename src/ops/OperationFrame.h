#pragma once

#include <QApplication>
#include <cstdint>

namespace vm430 {

// The outcome sounds: high for success, low for failure.
inline constexpr uint32_t kSuccessHz = 1000;
inline constexpr uint32_t kFailureHz = 300;
inline constexpr uint32_t kOutcomeBeepMs = 300;
// The longer low beep of a failure that the panel shows in red.
inline constexpr uint32_t kAlarmBeepMs = 500;

// Pauses this long or longer serve the window every slice.
inline constexpr uint32_t kServedPauseMs = 1000;
inline constexpr uint32_t kPauseSliceMs = 20;

// The hourglass for as long as an operation runs, and the normal cursor again however it ends.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace vm430
