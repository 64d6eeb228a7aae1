#include "InputBlock.h"

#include <QCoreApplication>
#include <QEvent>

namespace vm430 {

namespace {

// What a user does to a window: pointer, wheel, keys and their shortcuts, touch, pen, drops.
bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

}  // namespace

InputBlock::~InputBlock() {
    if (depth_ > 0) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

// Seen by the application first, before any control: a control never learns of the input.
void InputBlock::Begin() {
    if (depth_++ == 0) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

// What arrived while the window was blocked is delivered, and so dropped, before the block goes.
void InputBlock::End() {
    if (depth_ == 0) {
        return;
    }
    if (depth_ == 1) {
        pump_.FlushInput();
        QCoreApplication::instance()->removeEventFilter(this);
    }
    --depth_;
}

// Other windows (a dialog the operation opens) take their input as ever.
bool InputBlock::eventFilter(QObject* watched, QEvent* event) {
    return IsInput(event->type()) && watched->isWidgetType() &&
           static_cast<QWidget*>(watched)->window() == &window_;
}

}  // namespace vm430
