// Whole-file input and output for saved indexes: a file mapped read-only or
// read into memory, and a file replaced atomically.
//
// A mapped file is shared: every process that maps the same file reads the
// same page-cache pages, and they count as file-backed memory, which the
// kernel can drop and read again, instead of each process's own. Its bytes
// must not change while it is mapped; `AtomicFileWriter` never changes a
// file in place (it replaces it by a rename), so indexes saved over a mapped
// file leave the mapped one as it was.
// Failures of the system calls are returned as os_error values carrying
// errno; a file read whose header is no index's, as the value_error that
// check_archive_header gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "runtime/result.hpp"
#include "storage/shared_array.hpp"

namespace textrove {

// `size` bytes of memory aligned to 64 bytes (to a huge page when large),
// uninitialised, kept alive by the returned array.
SharedArray<std::byte> aligned_bytes(std::uint64_t size);
// A copy of `bytes` in memory aligned as aligned_bytes.
SharedArray<std::byte> aligned_copy(std::span<const std::byte> bytes);

// The file at `path`, mapped read-only for as long as the array or a view
// into it lives.
Result<SharedArray<std::byte>> map_file(const std::string& path);
// The index file at `path`, read into memory aligned as aligned_bytes. Its
// archive header is read and checked first (check_archive_header), so that
// a file that is no index, or whose length is not the one its header
// records, is refused with the message that loading it mapped gives, before
// memory is taken for the rest.
Result<SharedArray<std::byte>> read_file(const std::string& path);

// Writes a file in place of the one `path` names, so that the file is either
// left as it was or replaced whole: the new file is written beside it under
// a temporary name, then, on `commit`, flushed to disk and renamed over it.
// A writer destroyed before its commit (on an error or an interruption)
// removes its temporary file.
//
// Symbolic links at the end of `path` are followed, and the file they lead
// to is replaced, so a link stays a link; a dangling link's target is
// created, and a loop of links gives ELOOP. A path that names anything but
// a regular file (a folder, a device, a FIFO, a socket) is refused before
// anything is written: EISDIR for a folder, EINVAL for the others. The new
// file keeps the replaced file's permission bits and, where the process may
// give it, its owner; a new file gets the permissions a new file gets. The
// temporary name is short, so any final name the file system takes works.
// Another hard link to the replaced file keeps the old content.
class AtomicFileWriter {
public:
    // Creates the temporary file.
    static Result<AtomicFileWriter> create(const std::string& path);
    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
    ~AtomicFileWriter();

    // Appends `bytes`. After a failure, writes nothing more: `commit`
    // reports it.
    void write(std::span<const std::byte> bytes);
    // Flushes, closes and renames the file; the first failure of any step.
    Result<bool> commit();

private:
    AtomicFileWriter(std::string path, std::string temporary_path, int fd)
        : path_(std::move(path)), temporary_path_(std::move(temporary_path)), fd_(fd) {}
    void discard();

    std::string path_;  // the file replaced: `path` with its links followed
    std::string temporary_path_;
    int fd_ = -1;
    int first_errno_ = 0;
};

}  // namespace textrove
