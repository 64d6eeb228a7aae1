#pragma once

#include <cstdint>

namespace vm430::bench {

// Heap allocations made by this process so far (every operator new).
uint64_t AllocationCount();

}  // namespace vm430::bench
