// <regex> for the tests, past a false alarm: g++ 12's optimiser, with the
// sanitizers, warns inside <regex>'s own automaton that a std::function may
// be used uninitialized. The fault is not in the tests, and the build
// treats warnings as errors.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
