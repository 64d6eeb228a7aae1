#pragma once

#include <QString>
#include <optional>

namespace vm430 {

// Asks the user for an existing file. The filter has the form "Description|pattern[|...]".
class FileDialog {
public:
    virtual ~FileDialog() = default;
    virtual std::optional<QString> PickFile(const QString& filter) = 0;
};

}  // namespace vm430
