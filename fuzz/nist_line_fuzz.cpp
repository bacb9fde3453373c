// Fuzzes the NIST line parser on whatever bytes arrive. A line it accepts
// must name a real instant, its date must be the day its MJD names by an
// independent reckoning, its two-digit date must agree, and rebuilding the
// line from what was read must give the line back.
//
// Input: the line's bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "service/nist_line.h"

using namespace synclok;

namespace {

// The Unix epoch, 1970-01-01, as a Modified Julian Date.
constexpr long kMjdOfUnixEpoch = 40587;

std::string rebuilt(const NistTimeCode& c) {
    char text[64];
    std::snprintf(text, sizeof text, "%05d %02d-%02d-%02d %02d:%02d:%02d %02d %d %c.%d %05.1f UTC(NIST) %c", c.mjd,
                  c.year % 100, c.month, c.day, c.hour, c.minute, c.second, c.dstCode, c.leapWarning,
                  c.dut1Tenths < 0 ? '-' : '+', std::abs(c.dut1Tenths), c.advanceMs, c.mark);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256) return 0;
    const std::string line(reinterpret_cast<const char*>(data), size);
    const auto code = parseNistLine(line);
    if (!code) return 0;

    using namespace std::chrono;
    const year_month_day claimed{year{code->year}, month{static_cast<unsigned>(code->month)},
                                 day{static_cast<unsigned>(code->day)}};
    FUZZ_CHECK(claimed.ok());
    FUZZ_CHECK(claimed == year_month_day{sys_days{days{code->mjd - kMjdOfUnixEpoch}}});
    FUZZ_CHECK(code->hour >= 0 && code->hour <= 23 && code->minute >= 0 && code->minute <= 59);
    FUZZ_CHECK(code->second >= 0 && code->second <= 60);
    FUZZ_CHECK(code->leapWarning >= 0 && code->leapWarning <= 2);
    FUZZ_CHECK(code->mark == '*' || code->mark == '#');
    std::string bare = line;
    while (!bare.empty() && (bare.back() == '\r' || bare.back() == '\n')) bare.pop_back();
    // "-.0" and "+.0" both read as 0; the rebuilt line says "+".
    if (code->dut1Tenths == 0 && bare.size() > 29 && bare[29] == '-') bare[29] = '+';
    FUZZ_CHECK(rebuilt(*code) == bare);
    return 0;
}
