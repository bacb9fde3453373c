// Writing standard output and reporting what could not be written.
#include "platform/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace synclok {

bool writeStandardOutput(const char* program, const std::string& text) {
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), stdout);
    int cause = errno;
    // The flush catches what is still buffered; a write that failed before
    // it left its mark in the error flag.
    if (std::fflush(stdout) != 0 && !cause) cause = errno;
    if (!std::ferror(stdout)) return true;
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(cause ? cause : EIO));
    return false;
}

}  // namespace synclok
