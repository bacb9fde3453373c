// MemoryFiles: files held in a map, for tests and the simulator.
//
// It behaves as PosixFiles does where the program can tell: the same error
// numbers and causes, a read limit, and a failed write that leaves the old
// content as it was. Writes can be made to fail with any errno, which is how
// a full disk or a refused save is tried without a real file system.
#include "platform/files.h"

#include <cerrno>

#include "platform/runtime_error.h"

namespace synclok {

std::string MemoryFiles::read(const std::string& name, std::size_t limit) {
    auto it = files.find(name);
    if (it == files.end()) throw RuntimeError(fileErrorNumber(ENOENT), osCause(name, ENOENT));
    return it->second.substr(0, limit);
}

void MemoryFiles::writeAtomic(const std::string& name, std::string_view data) {
    if (failWrites) {
        const int err = *failWrites;
        const bool byDirectory = err == EACCES || err == EPERM || err == EROFS;
        throw RuntimeError(fileErrorNumber(err), osCause(byDirectory ? directory : name, err));
    }
    files[name] = std::string(data);
    ++writes;
}

void MemoryFiles::moveAside(const std::string& from, const std::string& to) {
    auto it = files.find(from);
    if (it == files.end()) throw RuntimeError(fileErrorNumber(ENOENT), osCause(from, ENOENT));
    if (from == to) return;
    files[to] = std::move(it->second);
    files.erase(it);
}

void MemoryFiles::remove(const std::string& name) { files.erase(name); }

// Nothing else saves here, so every temporary of name is a leftover.
void MemoryFiles::removeStaleTemporaries(const std::string& name) {
    const std::string prefix = name + std::string(kTemporaryMark);
    std::erase_if(files, [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
}

}  // namespace synclok
