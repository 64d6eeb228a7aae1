#pragma once

#include <cstdint>
#include <optional>

namespace vm430 {

// What this process holds of the machine now, for long runs that look for leaks. Linux only:
// what reads them (the bench) is built on Linux only.

// Resident memory in bytes, or nothing when the system does not say.
std::optional<uint64_t> ResidentBytes();
// The most resident memory the process has held so far, in bytes.
std::optional<uint64_t> PeakResidentBytes();

// Open file descriptors, not counting the one this count itself opens; nothing when the
// system does not say.
std::optional<int> OpenFileCount();

}  // namespace vm430
