/*
 * Turns a Reason into a fixed lower-case name for scripts, and a Failure into an English sentence,
 * each through a switch with one case per enumerator; only Refused uses the failure's code.
 */
#include "Reason.h"

#include <cstdio>

namespace vm430 {

// The names are stable tokens, not prose, so scripts can compare them; the returned views point at
// string literals and stay valid.
std::string_view ReasonName(Reason reason) {
    switch (reason) {
        case Reason::PortMissing:
            return "port_missing";
        case Reason::PortDenied:
            return "port_denied";
        case Reason::PortInUse:
            return "port_in_use";
        case Reason::PortFailed:
            return "port_failed";
        case Reason::NotOpen:
            return "not_open";
        case Reason::Busy:
            return "busy";
        case Reason::Silence:
            return "silence";
        case Reason::BadChecksum:
            return "bad_checksum";
        case Reason::WrongLength:
            return "wrong_length";
        case Reason::Refused:
            return "refused";
        case Reason::AnswerTooLong:
            return "answer_too_long";
        case Reason::PortLost:
            return "port_lost";
        case Reason::NoKey:
            return "no_key";
        case Reason::NoKeyMaterial:
            return "no_key_material";
        case Reason::Stopped:
            return "stopped";
    }
    // Reached only for a value outside the listed enumerators, for example one cast from an
    // integer.
    return "unknown";
}

// The text depends only on the reason, except for Refused, whose sentence carries the module's
// code.
std::string Describe(const Failure& failure) {
    switch (failure.reason) {
        case Reason::PortMissing:
            return "there is no such port";
        case Reason::PortDenied:
            return "this user may not open the port";
        case Reason::PortInUse:
            return "another program holds the port";
        case Reason::PortFailed:
            return "the port would not open";
        case Reason::NotOpen:
            return "no port is open";
        case Reason::Busy:
            return "another call is running on this module's session";
        case Reason::Silence:
            return "the module did not answer in time";
        case Reason::BadChecksum:
            return "the module's answer had a wrong checksum";
        case Reason::WrongLength:
            return "the module's answer had the wrong length";
        case Reason::Refused: {
            // Eight bytes are enough: "0x" plus two hex digits plus the terminator, since the
            // uint8_t code is at most 0xFF.
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", failure.code);
            // Example: code 7 gives "the module refused (code 0x07)", because %02X pads with a
            // zero.
            return std::string("the module refused (code ") + code + ")";
        }
        case Reason::AnswerTooLong:
            return "the answer was cut off: bytes kept coming past the transaction's bound";
        case Reason::PortLost:
            return "the port was lost in the middle (line hung up or adapter unplugged)";
        case Reason::NoKey:
            return "no session key is agreed with the module";
        case Reason::NoKeyMaterial:
            return "the system gave no random bytes for the session key";
        case Reason::Stopped:
            return "stopped before the command was sent";
    }
    // The same fallback as ReasonName, for a reason value no case matches.
    return "unknown failure";
}

}  // namespace vm430
