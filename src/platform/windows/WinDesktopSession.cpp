// The desktop session on Windows: always there, and Qt needs no runtime folder.
#include "DesktopSession.h"

namespace vm430 {

bool HasGraphicalSession() {
    return true;
}

PrivateRuntimeFolder::PrivateRuntimeFolder() = default;

PrivateRuntimeFolder::~PrivateRuntimeFolder() = default;

}  // namespace vm430
