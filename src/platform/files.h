// File access for the program's two files.
//
// Files are named by their bare names in the current directory. A read takes
// the whole file, up to a limit, so a huge file cannot exhaust memory, and
// only a regular file is read. A write is atomic: a temporary file in the
// same directory, fsync, the old file's mode kept, rename over the old one;
// a failure leaves the old file as it was and raises 61, 70, 75 or 76 with
// the OS cause and the name, or the directory's name when the directory
// refused. A name that is a symbolic link is written through: the file it
// names is replaced, and the link stays.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace synclok {

// Between the saved file's name and the random part of a temporary's name;
// no other file carries it, so a start can tell leftovers of a killed save.
inline constexpr std::string_view kTemporaryMark = ".synclok-";

class Files {
public:
    virtual ~Files() = default;
    virtual bool exists(const std::string& name) = 0;
    // Whether name is there as a regular file (not a link, not a directory).
    virtual bool isRegularFile(const std::string& name) = 0;
    // Raises 53 when absent, 75 naming the kind for what is not a regular
    // file, other numbers as mapped from errno.
    virtual std::string read(const std::string& name, std::size_t limit) = 0;
    virtual void writeAtomic(const std::string& name, std::string_view data) = 0;
    // Renames from over to (replacing to). Raises as read does.
    virtual void moveAside(const std::string& from, const std::string& to) = 0;
    virtual void remove(const std::string& name) = 0;
    // Removes what killed saves of name left behind; raises nothing.
    virtual void removeStaleTemporaries(const std::string& name) = 0;
};

class PosixFiles : public Files {
public:
    // dir: the directory bare names are taken in ("." for the current one).
    explicit PosixFiles(std::string dir = ".") : dir_(std::move(dir)) {}
    bool exists(const std::string& name) override;
    bool isRegularFile(const std::string& name) override;
    std::string read(const std::string& name, std::size_t limit) override;
    void writeAtomic(const std::string& name, std::string_view data) override;
    void moveAside(const std::string& from, const std::string& to) override;
    void remove(const std::string& name) override;
    void removeStaleTemporaries(const std::string& name) override;

private:
    std::string path(const std::string& name) const;
    std::string dir_;
};

// In-memory files with injectable failures, for tests.
class MemoryFiles : public Files {
public:
    bool exists(const std::string& name) override { return files.count(name) != 0; }
    bool isRegularFile(const std::string& name) override { return exists(name); }
    std::string read(const std::string& name, std::size_t limit) override;
    void writeAtomic(const std::string& name, std::string_view data) override;
    void moveAside(const std::string& from, const std::string& to) override;
    void remove(const std::string& name) override;
    void removeStaleTemporaries(const std::string& name) override;

    std::map<std::string, std::string> files;
    // When set, the next writes fail with this errno (ENOSPC, EACCES ...).
    std::optional<int> failWrites;
    int writes = 0;
    // What a refusal by the directory names (EACCES, EPERM, EROFS).
    std::string directory = ".";
};

}  // namespace synclok
