#include "storage/file_io.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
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
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::random_device random;
    // A fresh name, created exclusively; another writer's temporary file is
    // never reused.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".tmp-%08x%08x", random(), random());
        std::string temporary_path = folder + "." + name + suffix;
        const int fd = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return AtomicFileWriter(path, std::move(temporary_path), fd);
        if (errno != EEXIST) return os_failure(errno);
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
