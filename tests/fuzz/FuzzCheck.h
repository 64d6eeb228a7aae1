#pragma once

#include <cstdio>

namespace vm430::fuzz {

// Stops the run at a broken invariant, so that libFuzzer keeps the input that broke it.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    __builtin_trap();
}

inline void Check(bool holds, const char* what) {
    if (!holds) {
        Fail(what);
    }
}

}  // namespace vm430::fuzz
