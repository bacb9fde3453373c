// The RuntimeError a call raises, for tests that look at its number and
// cause; a call that raises nothing fails the test.
#pragma once

#include <gtest/gtest.h>

#include "platform/runtime_error.h"

namespace synclok::testing {

template <typename F>
RuntimeError errorOf(F&& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e;
    }
    ADD_FAILURE() << "no RuntimeError raised";
    return RuntimeError(0);
}

}  // namespace synclok::testing
