/*
 * Delivers the Qt events already pending, without waiting for new ones.
 */
#include <QCoreApplication>

#include "MessagePump.h"

namespace vm430 {

void QtMessagePump::ProcessMessages() {
    QCoreApplication::processEvents();
}

}  // namespace vm430
