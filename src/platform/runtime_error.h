// Numbered run-time errors.
//
// Every failure of a device, a file or a table lookup surfaces as one of
// these. The number is what the error trap routes by; the cause is the
// operating system's own words with the path or device involved, so that a
// notice or a report can tell the user what to fix.
#pragma once

#include <exception>
#include <string>

namespace synclok {

enum ErrorNumber : int {
    kDeviceTimeout = 24,
    kDeviceFault = 25,
    kNoMatchingCase = 39,
    kFileNotOpen = 52,
    kFileNotFound = 53,
    kFileAlreadyOpen = 55,
    kDeviceIoError = 57,
    kFileExists = 58,
    kDiskFull = 61,
    kInputPastEnd = 62,
    kDeviceUnavailable = 68,
    kPermissionDenied = 70,
    kPathFileAccess = 75,
    kPathNotFound = 76,
    kNoDialReaction = 100,
};

class RuntimeError : public std::exception {
public:
    explicit RuntimeError(int number, std::string cause = {})
        : number_(number), cause_(std::move(cause)) {}

    int number() const { return number_; }
    // The OS reason with its path, e.g. "/dev/ttyS0: Permission denied";
    // empty for the program's own errors.
    const std::string& cause() const { return cause_; }
    const char* what() const noexcept override { return cause_.c_str(); }

private:
    int number_;
    std::string cause_;
};

// Maps an errno value from a file operation to the run-time error number.
int fileErrorNumber(int err);
// Maps an errno value from a device operation to the run-time error number.
int deviceErrorNumber(int err);

// Builds "<path>: <strerror(err)>".
std::string osCause(const std::string& path, int err);

}  // namespace synclok
