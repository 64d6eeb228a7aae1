#pragma once

namespace vm430 {

// Lets the window system deliver what is pending (paints, timer ticks) during a long operation.
class MessagePump {
public:
    virtual ~MessagePump() = default;
    virtual void ProcessMessages() = 0;
    // Delivers the input that has arrived and waits (and whatever else waits with it), so that a
    // window that takes no input drops it now, before it takes input again.
    virtual void FlushInput() { ProcessMessages(); }
};

}  // namespace vm430
