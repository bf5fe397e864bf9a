#pragma once
// A file written in full before it gets its name inside a folder held open, so that no
// reader ever sees it half-written and a killed writer leaves nothing that looks complete.
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace meshlo::platform {

// What PendingFile::place does when its target name is taken.
enum class IfTaken { fail, replace_file };

enum class PendingNaming {
    unnamed_where_possible,
    hidden_name,  // what a file system without unnamed files gives
};

// A new, empty file inside a folder, open for writing, that gets its name only once it is
// complete: until then it has none (O_TMPFILE) and vanishes with the process, whatever
// ends it. On a file system without unnamed files it has a hidden unique name from the
// start instead (".meshlo-<16 hex digits>.part"), locked (flock) for as long as the file is
// pending, so that remove_stale_part_files can tell it from one a killed process left.
// Dropped unplaced, it is removed.
class PendingFile {
public:
    static Result<PendingFile> create(int parent, PendingNaming naming = PendingNaming::unnamed_where_possible);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    ~PendingFile();

    int fd() const { return fd_.get(); }

    // Closes the written file; its failure (a write the file system could only report now)
    // is the failure of the write.
    Result<> finish();
    // After finish: gives the file the name `to` inside its folder. With IfTaken::fail,
    // anything at `to` makes it fail with EEXIST; with IfTaken::replace_file, only a folder
    // there does.
    Result<> place(std::string_view to, IfTaken taken);

private:
    PendingFile(int parent, UniqueFd fd, UniqueFd lock, std::string name)
        : parent_(parent), fd_(std::move(fd)), lock_(std::move(lock)), name_(std::move(name)) {}
    void discard();

    int parent_;
    UniqueFd fd_;
    UniqueFd lock_;     // another open description of the file: holds the lock, outlives fd_
    std::string name_;  // empty while the file has no name
};

// Removes the hidden part files inside `folder` that no pending file holds: those that a
// killed process left behind. Part files on a file system without locks are left alone.
void remove_stale_part_files(int folder);

}  // namespace meshlo::platform
