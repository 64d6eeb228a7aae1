#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vm430 {

// A named pipe that no one writes to: opening it for reading in the usual way waits for a
// writer for ever. Should a test's code wait there, the pipe gets a writer after a while, so
// that the test fails in bounded time instead of hanging.
class BlockingPipe {
public:
    static constexpr auto kRescueAfter = std::chrono::seconds(5);

    explicit BlockingPipe(const QString& path) : path_(path.toStdString()) {
        made_ = mkfifo(path_.c_str(), 0600) == 0;
        rescuer_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, kRescueAfter, [this] { return finished_; })) {
                // Succeeds only while a reader waits in open: nothing else is held up.
                const int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                rescued_ = writer >= 0;
                if (writer >= 0) {
                    close(writer);
                }
            }
        });
    }

    ~BlockingPipe() {
        Finished();
        rescuer_.join();
        unlink(path_.c_str());
    }

    bool Made() const { return made_; }
    // The code under test is past the pipe.
    void Finished() {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        done_.notify_all();
    }
    // True when a reader had to be let go.
    bool Rescued() {
        const std::lock_guard lock(mutex_);
        return rescued_;
    }

private:
    std::string path_;
    bool made_ = false;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool rescued_ = false;
    std::thread rescuer_;
};

}  // namespace vm430
