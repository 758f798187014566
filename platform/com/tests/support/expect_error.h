// Runs a call and gives the automation error number it raised (0 for none).
#pragma once

#include <functional>

#include "platform/com/error.h"

namespace comtest {

inline int ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const com::Error& e) {
        return e.Number;
    }
    return 0;
}

}  // namespace comtest
