// The mark's delays added up.
#include "timeset/setting_moment.h"

#include <cmath>

namespace synclok {

int bitsPerCharacter(const LineParameters& params) {
    const bool parityBit = params.parity != 'N' && params.parity != 'n';
    return 1 + params.dataBits + (parityBit ? 1 : 0) + params.stopBits;
}

MarkDelays markDelays(const LineParameters& params, int connectSpeed, std::int64_t lineDelayMicros,
                      std::int64_t serviceLagMicros) {
    return MarkDelays{serviceLagMicros, lineDelayMicros, connectSpeed > 0 ? connectSpeed : params.baud,
                      bitsPerCharacter(params)};
}

std::int64_t markReadAfterSecond(const MarkDelays& d) {
    const double character = d.bitsPerSecond > 0 ? 1e6 * d.bitsPerCharacter / d.bitsPerSecond : 0;
    return d.serviceLagMicros + d.lineDelayMicros + std::llround(character);
}

}  // namespace synclok
