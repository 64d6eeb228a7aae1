#pragma once

#include <QProcess>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace vm430::bench {

// vm430-sim running beside the benchmark, registered in the current port folder.
class SimProcess {
public:
    SimProcess(const QString& program, const QStringList& arguments);
    ~SimProcess();
    // True once the simulator has said which device it serves.
    bool Ready() const { return ready_; }
    // The simulator's own resident memory, in bytes; nothing when the system does not say.
    std::optional<uint64_t> ResidentBytes() const;

private:
    QProcess process_;
    bool ready_ = false;
};

}  // namespace vm430::bench
