#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vm430 {

// Why a call of the module session did not give its result.
enum class Reason {
    PortMissing,    // no such port on this machine
    PortDenied,     // the port exists, but this user may not open it
    PortInUse,      // another program holds the port
    PortFailed,     // the port would not open for another reason
    NotOpen,        // no port is open
    Busy,           // another call is running on the same session
    Silence,        // the module did not answer (or not with a whole frame) in time
    BadChecksum,    // a whole answer with a wrong checksum
    WrongLength,    // a valid answer of another length than the command's
    Refused,        // the module said no, with its code
    AnswerTooLong,  // bytes kept coming past the transaction's bound
    PortLost,       // the line hung up or failed in the middle (an adapter pulled out)
    NoKey,          // no session key is agreed, so nothing can be enciphered or read
    NoKeyMaterial,  // the system gave no random bytes for our key half
    Stopped,        // a stop was requested before the command went out: nothing was sent
};

// What went wrong, and the module's code when it refused.
struct Failure {
    Reason reason;
    uint8_t code = 0;
};

// The reason as scripts see it: "silence", "bad_checksum", ...
std::string_view ReasonName(Reason reason);
// A sentence for logs and people: "the module refused (code 0x15)".
std::string Describe(const Failure& failure);

// A call's value, or why there is none.
template <typename T>
class Result {
public:
    Result(T value) : outcome_(std::move(value)) {}
    Result(Failure failure) : outcome_(failure) {}

    bool ok() const { return std::holds_alternative<T>(outcome_); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(outcome_); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    Failure failure() const { return std::get<Failure>(outcome_); }
    Reason reason() const { return failure().reason; }

private:
    std::variant<T, Failure> outcome_;
};

// A call with no value: done, or why not.
using Status = Result<std::monostate>;
inline constexpr std::monostate kDone{};

}  // namespace vm430
