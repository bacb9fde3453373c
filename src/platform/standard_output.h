// What a program writes on standard output. A full disk, a closed pipe or
// /dev/full makes the writes fail quietly into stdio's buffer; a tool that
// exits 0 then has lost its output without a word, so every write here is
// flushed and a failure reported, as GNU tools do.
#pragma once

#include <string>

namespace synclok {

// Writes text on standard output and flushes it. On a write error says so
// on standard error, "PROGRAM: write error: CAUSE", and returns false.
bool writeStandardOutput(const char* program, const std::string& text);

}  // namespace synclok
