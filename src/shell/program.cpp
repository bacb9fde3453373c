// The program's parts, wired together.
#include "shell/program.h"

namespace synclok {

Program::Program(Platform platformIn, Options optionsIn)
    : platform(platformIn), options(std::move(optionsIn)), clock(platform.utc), modem(platform.serial), trap(*this) {
    modem.setDevicePaths(options.com1, options.com2);
}

}  // namespace synclok
