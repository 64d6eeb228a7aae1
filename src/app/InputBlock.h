#pragma once

#include <QObject>
#include <QWidget>

#include "MessagePump.h"

namespace vm430 {

// Keeps mouse and keyboard away from a window and its children while an operation runs,
// without disabling it: the controls keep their look and their focus, and the window goes on
// painting. Input that arrives meanwhile is dropped, never delivered afterwards. Blocks nest:
// the window takes input again when the outermost one ends.
class InputBlock final : public QObject {
public:
    InputBlock(QWidget& window, MessagePump& pump) : window_(window), pump_(pump) {}
    ~InputBlock() override;

    void Begin();
    void End();
    bool Blocking() const { return depth_ > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    MessagePump& pump_;
    int depth_ = 0;
};

// One block for as long as it lives.
class BlockedInput {
public:
    explicit BlockedInput(InputBlock& block) : block_(block) { block_.Begin(); }
    ~BlockedInput() { block_.End(); }
    BlockedInput(const BlockedInput&) = delete;
    BlockedInput& operator=(const BlockedInput&) = delete;

private:
    InputBlock& block_;
};

}  // namespace vm430
