/*
 * Runs the simulator as a child process for the object's lifetime. The constructor starts it and
 * waits for its announcement, ResidentBytes reads its memory from /proc, and the destructor stops
 * it.
 */
#include "SimProcess.h"

#include <QFile>

namespace vm430::bench {

SimProcess::SimProcess(const QString& program, const QStringList& arguments) {
    // Its error output goes straight to the bench's, so only standard output is read here.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, arguments);
    // Reads output in waits of up to 5 seconds until a chunk contains "= /dev/"; if the child goes
    // quiet or exits first, ready_ stays false.
    while (!ready_ && process_.waitForReadyRead(5000)) {
        ready_ = process_.readAll().contains("= /dev/");
    }
}

// The "VmRSS:    12345 kB" line of the child's status in /proc.
std::optional<uint64_t> SimProcess::ResidentBytes() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
    if (!status.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:")) {
            bool number = false;
            // "VmRSS:    12345 kB\n" becomes "12345 kB", whose first word gives 12345, or 12641280
            // bytes.
            const qulonglong kb = line.mid(6).trimmed().split(' ').front().toULongLong(&number);
            return number ? std::optional<uint64_t>(kb * 1024) : std::nullopt;
        }
    }
    return std::nullopt;
}

SimProcess::~SimProcess() {
    // Asks the child to end first and kills it only if it has not exited after 5 seconds.
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

}  // namespace vm430::bench
