// File access for the program's two files.
//
// Files are named by their bare names in the current directory. A read takes
// the whole file, up to a limit, so a huge file cannot exhaust memory. A
// write is atomic: a temporary file in the same directory, fsync, the old
// file's mode kept, rename over the old one; a failure leaves the old file
// as it was and raises 61, 70, 75 or 76 with the OS cause and the name.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace synclok {

class Files {
public:
    virtual ~Files() = default;
    virtual bool exists(const std::string& name) = 0;
    // Raises 53 when absent, other numbers as mapped from errno.
    virtual std::string read(const std::string& name, std::size_t limit) = 0;
    virtual void writeAtomic(const std::string& name, std::string_view data) = 0;
    // Renames from over to (replacing to). Raises as read does.
    virtual void moveAside(const std::string& from, const std::string& to) = 0;
    virtual void remove(const std::string& name) = 0;
};

class PosixFiles : public Files {
public:
    // dir: the directory bare names are taken in ("." for the current one).
    explicit PosixFiles(std::string dir = ".") : dir_(std::move(dir)) {}
    bool exists(const std::string& name) override;
    std::string read(const std::string& name, std::size_t limit) override;
    void writeAtomic(const std::string& name, std::string_view data) override;
    void moveAside(const std::string& from, const std::string& to) override;
    void remove(const std::string& name) override;

private:
    std::string path(const std::string& name) const;
    std::string dir_;
};

// In-memory files with injectable failures, for tests.
class MemoryFiles : public Files {
public:
    bool exists(const std::string& name) override { return files.count(name) != 0; }
    std::string read(const std::string& name, std::size_t limit) override;
    void writeAtomic(const std::string& name, std::string_view data) override;
    void moveAside(const std::string& from, const std::string& to) override;
    void remove(const std::string& name) override;

    std::map<std::string, std::string> files;
    // When set, the next writes fail with this errno (ENOSPC, EACCES ...).
    std::optional<int> failWrites;
    int writes = 0;
};

}  // namespace synclok
