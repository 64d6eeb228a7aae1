/*
 * Writes each event as one JSON line to a stream shared by every module job.
 */
#include <mutex>

#include "Output.h"

namespace vm430::cli {

namespace {

class JsonLines final : public Output {
public:
    explicit JsonLines(std::ostream& out) : out_(out) {}

    void Emit(const Event& event) override {
        // Formatted before the lock is taken, so threads wait only for the write, and the lock
        // keeps lines from different jobs from interleaving.
        const std::string line = JsonLine(event);
        const std::lock_guard lock(mutex_);
        out_ << line << '\n' << std::flush;
    }

private:
    std::ostream& out_;
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Output> JsonLinesOutput(std::ostream& out) {
    return std::make_unique<JsonLines>(out);
}

}  // namespace vm430::cli
