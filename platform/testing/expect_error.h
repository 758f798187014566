// Runs a call and gives the automation error number it raised (0 for none).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/com/error.h"

namespace bx::testing {

inline int32_t ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const com::Error& e) {
        return e.Number;
    }
    return 0;
}

}  // namespace bx::testing
