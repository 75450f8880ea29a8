// A property of the code under test that must hold for every input. When it does not, the
// run ends with abort(), so libFuzzer keeps the input that broke it.
#pragma once

#include <cstdlib>

namespace zorvane::fuzz {

inline void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace zorvane::fuzz
