#include "storage/file_io.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "runtime/huge_page_allocator.hpp"
#include "runtime/interruption.hpp"
#include "storage/archive.hpp"

namespace textrove {

namespace {

Error os_failure(int errno_value) { return Error{ErrorKind::os_error, "", errno_value}; }

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens `path` for reading and returns it with its size; EISDIR for a folder.
Result<std::pair<std::shared_ptr<FileDescriptor>, std::uint64_t>> open_for_reading(const std::string& path) {
    auto fd = std::make_shared<FileDescriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd->get() < 0) return os_failure(errno);
    struct stat status;
    if (::fstat(fd->get(), &status) != 0) return os_failure(errno);
    if (S_ISDIR(status.st_mode)) return os_failure(EISDIR);
    return std::pair{fd, static_cast<std::uint64_t>(status.st_size)};
}

// Reads up to `length` bytes of `fd` into `into`; the number read, fewer
// only at the end of the file.
Result<std::uint64_t> read_up_to(int fd, std::byte* into, std::uint64_t length) {
    constexpr std::uint64_t chunk = std::uint64_t{1} << 23;
    std::uint64_t at = 0;
    while (at < length) {
        poll_interruption();
        const ssize_t got = ::read(fd, into + at, std::min(chunk, length - at));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return os_failure(errno);
        if (got == 0) break;
        at += static_cast<std::uint64_t>(got);
    }
    return at;
}

// The folder part of `path`, with its slash: empty for a bare name.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a path names once its symbolic links are followed: a path whose
// last component is no link, and that file's status, absent when nothing is
// there (a new file, or the missing target of a dangling link).
struct LinkTarget {
    std::string path;
    std::optional<struct stat> status;
};

// Follows the links at the end of `path` one by one, as open(2) does: a
// relative link is read from the folder of the link. Links in the folders
// on the way need no following, as the temporary file is made in the same
// folder whichever way it is reached.
Result<LinkTarget> follow_links(std::string path) {
    // The number of links Linux follows in one lookup before it reports a
    // loop (MAXSYMLINKS).
    constexpr int most_links = 40;
    for (int links = 0; links <= most_links; ++links) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) return os_failure(errno);
            return LinkTarget{std::move(path), std::nullopt};
        }
        if (!S_ISLNK(status.st_mode)) return LinkTarget{std::move(path), status};
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(path, error);
        if (error) return os_failure(error.value());
        path = target.starts_with('/') ? target : folder_of(path) + target;
    }
    return os_failure(ELOOP);
}

// Gives the new file at `fd` the owner and permission bits of the file it
// replaces, so that a save changes the file's content and nothing else. The
// owner is kept where the process may give it (root may; others may keep
// the group when they belong to it), and is otherwise the saver's, as for a
// new file. The set-user-ID and set-group-ID bits are not carried: they mean
// nothing on an index file and would be granted by another owner. False
// with errno set when the mode could not be set.
bool take_place_of(int fd, const struct stat& replaced) {
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
        static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid));
    }
    return ::fchmod(fd, replaced.st_mode & 0777) == 0;
}

// A mapping, unmapped with its last view.
class Mapping {
public:
    Mapping(void* address, std::size_t length) : address_(address), length_(length) {}
    Mapping(const Mapping&) = delete;
    ~Mapping() { ::munmap(address_, length_); }

private:
    void* address_;
    std::size_t length_;
};

// One 64-byte unit of aligned memory.
struct alignas(64) Line {
    std::byte bytes[64];
};

}  // namespace

SharedArray<std::byte> aligned_bytes(std::uint64_t size) {
    auto lines = std::make_shared<std::vector<Line, HugePageAllocator<Line>>>((size + 63) / 64);
    const auto* data = reinterpret_cast<const std::byte*>(lines->data());
    return SharedArray<std::byte>(std::move(lines), data, size);
}

SharedArray<std::byte> aligned_copy(std::span<const std::byte> bytes) {
    SharedArray<std::byte> copy = aligned_bytes(bytes.size());
    if (!bytes.empty()) std::memcpy(const_cast<std::byte*>(copy.data()), bytes.data(), bytes.size());
    return copy;
}

Result<SharedArray<std::byte>> map_file(const std::string& path) {
    TRY(const auto opened, open_for_reading(path));
    const auto& [fd, size] = opened;
    // An empty file cannot be mapped, and holds no index either.
    if (size == 0) return SharedArray<std::byte>();
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd->get(), 0);
    if (address == MAP_FAILED) return os_failure(errno);
    auto mapping = std::make_shared<const Mapping>(address, static_cast<std::size_t>(size));
    return SharedArray<std::byte>(std::move(mapping), static_cast<const std::byte*>(address), size);
}

Result<SharedArray<std::byte>> read_file(const std::string& path) {
    TRY(const auto opened, open_for_reading(path));
    const auto& [fd, size] = opened;
    // The header first: a file that is no index, or whose length is not the
    // one its header records, is refused before memory is taken for it or
    // the rest of it is read.
    std::byte header[archive_header_size];
    TRY(const std::uint64_t header_read, read_up_to(fd->get(), header, std::min(size, archive_header_size)));
    if (const auto checked = check_archive_header({header, header_read}, size); !checked) return checked.error();
    SharedArray<std::byte> bytes = aligned_bytes(size);
    auto* into = const_cast<std::byte*>(bytes.data());
    std::memcpy(into, header, header_read);
    TRY(const std::uint64_t rest_read, read_up_to(fd->get(), into + header_read, size - header_read));
    // A file that shrank while it was read is returned as it was read, and
    // then refused for its length.
    return SharedArray<std::byte>(bytes.owner(), bytes.data(), header_read + rest_read);
}

Result<AtomicFileWriter> AtomicFileWriter::create(const std::string& path) {
    TRY(const LinkTarget target, follow_links(path));
    if (target.status && !S_ISREG(target.status->st_mode)) {
        // A save replaces a regular file and nothing else. A device, a FIFO
        // or a socket is how some other program is reached: swapping it for
        // a regular file would cut that program off without a word, and
        // writing an index into it would not be atomic. A folder is refused
        // with EISDIR, as open(2) refuses to write one; the others with
        // EINVAL ("Invalid argument"): open(2) would write into them, so it
        // has no errno of its own for them, and the path is one that a save
        // does not take.
        return os_failure(S_ISDIR(target.status->st_mode) ? EISDIR : EINVAL);
    }
    std::random_device random;
    // A fresh name, created exclusively; another writer's temporary file is
    // never reused. It is short, and not the final name plus a suffix, so
    // that any final name the file system accepts leaves room for it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".textrove-%08x%08x", random(), random());
        std::string temporary_path = folder_of(target.path) + name;
        // Until the file has the existing file's owner and mode, only its
        // owner may open it: a descriptor opened in between would keep
        // reading what the mode then forbids.
        const mode_t mode = target.status ? target.status->st_mode & 0700 : 0666;
        const int fd = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return os_failure(errno);
        AtomicFileWriter writer(target.path, std::move(temporary_path), fd);
        if (target.status && !take_place_of(fd, *target.status)) {
            const int failure = errno;
            writer.discard();
            return os_failure(failure);
        }
        return writer;
    }
    return os_failure(EEXIST);
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_path_(std::move(other.temporary_path_)),
      fd_(std::exchange(other.fd_, -1)),
      first_errno_(other.first_errno_) {}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::discard() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temporary_path_.c_str());
    fd_ = -1;
}

void AtomicFileWriter::write(std::span<const std::byte> bytes) {
    constexpr std::size_t chunk = std::size_t{1} << 23;
    while (!bytes.empty() && first_errno_ == 0) {
        poll_interruption();
        const ssize_t written = ::write(fd_, bytes.data(), std::min(chunk, bytes.size()));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            first_errno_ = errno;
            return;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

Result<bool> AtomicFileWriter::commit() {
    if (first_errno_ == 0 && ::fsync(fd_) != 0) first_errno_ = errno;
    if (first_errno_ != 0) {
        discard();
        return os_failure(first_errno_);
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 || ::rename(temporary_path_.c_str(), path_.c_str()) != 0) {
        const int failure = errno;
        ::unlink(temporary_path_.c_str());
        return os_failure(failure);
    }
    return true;
}

}  // namespace textrove
