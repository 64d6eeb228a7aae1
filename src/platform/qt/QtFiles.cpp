#include "QtFiles.h"

#include <QFile>

#include "RegularQFile.h"

namespace vm430 {

namespace {

class QtReadableFile final : public ReadableFile {
public:
    bool Open(const QString& path) { return OpenRegularFile(file_, path); }

    std::optional<uint64_t> Length() override {
        const qint64 size = file_.size();
        return size < 0 ? std::nullopt : std::optional<uint64_t>(static_cast<uint64_t>(size));
    }

    int64_t Read(uint8_t* into, int64_t count) override {
        return file_.read(reinterpret_cast<char*>(into), count);
    }

private:
    QFile file_;
};

}  // namespace

std::unique_ptr<ReadableFile> QtFiles::OpenForReading(const QString& path) {
    auto file = std::make_unique<QtReadableFile>();
    if (!file->Open(path)) {
        return nullptr;
    }
    return file;
}

}  // namespace vm430
