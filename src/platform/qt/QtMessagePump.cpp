/*
 * Delivers the calling thread's pending Qt events once, then returns without waiting for more.
 */
#include <QCoreApplication>

#include "QtMessagePump.h"

namespace vm430 {

void QtMessagePump::ProcessMessages() {
    QCoreApplication::processEvents();
}

}  // namespace vm430
