#pragma once

namespace vm430 {

// Lets the window system deliver what is pending (paints, timer ticks) during a long operation.
class MessagePump {
public:
    virtual ~MessagePump() = default;
    virtual void ProcessMessages() = 0;
};

}  // namespace vm430
