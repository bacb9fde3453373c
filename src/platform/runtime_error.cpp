// errno to run-time error number mapping, shared by the file and serial
// backends so both name a failure the same way.
#include "platform/runtime_error.h"

#include <cerrno>
#include <cstring>

namespace synclok {

int fileErrorNumber(int err) {
    switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case ENOTDIR: return kPathNotFound;
    case EEXIST: return kFileExists;
    case EIO: return kDeviceIoError;
    default: return kPathFileAccess;
    }
}

int deviceErrorNumber(int err) {
    switch (err) {
    case EIO: return kDeviceIoError;
    case ETIMEDOUT: return kDeviceTimeout;
    case EBADF: return kFileNotOpen;
    // A port we may not open, one held by another program or one that is
    // not there all mean the same to the user: the modem cannot be reached.
    default: return kDeviceUnavailable;  // EACCES, ENOENT, EBUSY, ENODEV ...
    }
}

std::string osCause(const std::string& path, int err) {
    return path + ": " + std::strerror(err);
}

}  // namespace synclok
