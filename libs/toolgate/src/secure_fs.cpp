/*
 * Makes directories private to their owner, replaces files with mode 0600 and reads small files up
 * to a limit. The directory and read functions first look at the name with lstat, which sees a
 * link itself, and then work through a descriptor opened without following one. Failures come back
 * as an IoError, with the system's number where one is known; read_small reports a missing file or
 * a link apart, as a ReadOutcome.
 */
#include "toolgate/secure_fs.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/fs/files.hpp"

namespace toolgate::secure_fs {

namespace fs = std::filesystem;

IoError os_error(int code) { return IoError{fmt::format("{} (os error {})", std::strerror(code), code), code}; }

namespace {

// The platform's writer reports the system's message alone; the bridge adds its number.
IoError from_platform(const std::string& text) {
    // Finds the number by comparing texts: where code 2 reads "No such file or directory", that
    // message becomes "No such file or directory (os error 2)". A text that matches no code is
    // passed on without a number.
    for (int code = 1; code < 256; ++code)
        if (text == std::strerror(code)) return os_error(code);
    return IoError{text};
}

}  // namespace

std::expected<void, IoError> create_private_dir(const fs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT) return std::unexpected(os_error(errno));
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return std::unexpected(os_error(ec.value()));
        // The first lstat failed and left nothing to judge, so the type checks below need a fresh
        // look at what is there now.
        if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(os_error(errno));
    }
    if (S_ISLNK(st.st_mode))
        return std::unexpected(IoError{fmt::format("{} is a symlink; refusing to use it", dir.string())});
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(IoError{fmt::format("{} exists and is not a directory", dir.string())});
    // Through a descriptor opened without following links, so a link swapped in after the
    // check above cannot redirect the mode change.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            return std::unexpected(IoError{fmt::format("{} is a symlink; refusing to use it", dir.string())});
        return std::unexpected(os_error(errno));
    }
    // Applies to a directory that already existed too: one with mode 0755 ends at 0700. Parents
    // created on the way keep their default mode.
    const int rc = ::fchmod(fd, 0700);
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0) return std::unexpected(os_error(err));
    return {};
}

std::expected<void, IoError> write_private(const fs::path& path, std::string_view bytes) {
    auto written = platform::fs::replace_file(path, bytes, {.mode = 0600, .follow_link = false});
    if (!written) return std::unexpected(from_platform(written.error()));
    return {};
}

std::expected<SmallFile, std::variant<ReadOutcome, IoError>> read_small(const fs::path& path, std::size_t limit) {
    using Result = std::expected<SmallFile, std::variant<ReadOutcome, IoError>>;
    auto error = [](IoError e) -> Result { return std::unexpected(std::variant<ReadOutcome, IoError>(std::move(e))); };
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) {
        if (errno == ENOENT) return std::unexpected(ReadOutcome::Missing);
        return error(os_error(errno));
    }
    if (S_ISLNK(before.st_mode)) return std::unexpected(ReadOutcome::Link);
    if (S_ISDIR(before.st_mode)) return error(os_error(EISDIR));
    if (!S_ISREG(before.st_mode)) return error(IoError{fmt::format("{} is not a regular file", path.string())});
    // Non-blocking and without following links: a FIFO or link swapped in after the check
    // fails here instead of hanging or redirecting the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP) return std::unexpected(ReadOutcome::Link);
        return error(os_error(errno));
    }
    SmallFile file;
    if (::fstat(fd, &file.status) != 0) {
        const int err = errno;
        ::close(fd);
        return error(os_error(err));
    }
    // The device and inode must match those lstat saw, or the name was pointed at another file in
    // between. A FIFO can open without waiting in non-blocking mode, and its type is caught here.
    if (!S_ISREG(file.status.st_mode) || file.status.st_ino != before.st_ino || file.status.st_dev != before.st_dev) {
        ::close(fd);
        return error(IoError{fmt::format("{} is not a regular file", path.string())});
    }
    // One byte more than allowed tells a full file from a longer one. With a limit of 10, a
    // 10-byte file gives got = 10 and is whole; a 25-byte file gives got = 11, is marked truncated
    // and is cut to 10.
    file.bytes.resize(limit + 1);
    std::size_t got = 0;
    while (got < file.bytes.size()) {
        const ssize_t n = ::read(fd, file.bytes.data() + got, file.bytes.size() - got);
        if (n < 0) {
            // A signal came before any data; the same read is tried again.
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return error(os_error(err));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    file.truncated = got > limit;
    file.bytes.resize(std::min(got, limit));
    return file;
}

}  // namespace toolgate::secure_fs
