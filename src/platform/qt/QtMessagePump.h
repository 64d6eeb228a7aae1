#pragma once

#include "MessagePump.h"

namespace vm430 {

// Qt's event loop of the calling thread: what is pending is delivered at once.
class QtMessagePump final : public MessagePump {
public:
    void ProcessMessages() override;
};

}  // namespace vm430
