#include "SimProcess.h"

namespace vm430::bench {

SimProcess::SimProcess(const QString& program, const QStringList& arguments) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, arguments);
    while (!ready_ && process_.waitForReadyRead(5000)) {
        ready_ = process_.readAll().contains("= /dev/");
    }
}

SimProcess::~SimProcess() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

}  // namespace vm430::bench
