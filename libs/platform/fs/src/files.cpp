/*
 * Reads a regular file through one descriptor with a size limit, and replaces a file by way of a
 * temporary one in the same folder. A replacement first follows links to the real target, then
 * creates the temporary file, sets its mode, writes, flushes and closes it, and renames it over
 * the target. That order matters: the target's name never leads to partly written content, and a
 * step that fails before or at the rename removes the temporary file. The clean-up uses the same
 * name prefix and link walk as the replacement, so the naming and its check must change together.
 */
#include "platform/fs/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace platform::fs {

namespace stdfs = std::filesystem;

namespace {

std::string errno_text(int code) { return std::error_code(code, std::system_category()).message(); }

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Hands the descriptor to the caller, who can then check the result of close. The destructor
    // sees -1 and does not close a number that may be in use again.
    int release() { return std::exchange(fd, -1); }
};

std::string_view kind_name(mode_t mode) {
    if (S_ISDIR(mode)) return "folder";
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISCHR(mode)) return "character device";
    if (S_ISBLK(mode)) return "block device";
    if (S_ISSOCK(mode)) return "socket";
    return "special file";
}

// The temporary files of `replace_file` for a target named `name`: ".{name}.tmp-{pid}-{n}".
std::string temporary_prefix(const stdfs::path& target) { return "." + target.filename().string() + ".tmp-"; }

bool is_temporary_name(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    const auto dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return false;
    // With the prefix gone, "12-3" passes. "-3", "12" and "12-" failed above, and "1-2-3" fails
    // here because its second dash is not a digit.
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != dash && (name[i] < '0' || name[i] > '9')) return false;
    return true;
}

// Where a write to `path` lands: `path` itself, or the end of the chain of links that starts
// there (which may not exist yet).
std::expected<stdfs::path, std::string> write_target(const stdfs::path& path) {
    stdfs::path current = path;
    // The bound ends a loop of links, which would otherwise be followed forever, with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // Any lstat failure also ends the walk, so a dangling link yields the missing file's path;
        // other errors surface when the caller opens something there.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::error_code ec;
        stdfs::path next = stdfs::read_symlink(current, ec);
        if (ec) return std::unexpected(ec.message());
        // A relative link counts from the folder that holds it: "/a/s.json" pointing to "d/z.json"
        // gives "/a/d/z.json".
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return std::unexpected(errno_text(ELOOP));
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // A write may take only part of the bytes; the loop goes on with the rest.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::expected<std::string, std::string> read_file(const stdfs::path& path, std::size_t limit) {
    Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) return std::unexpected(errno_text(errno));
    struct stat st {};
    // Asking the open descriptor, not the path, makes sure the type checked is that of the file
    // being read.
    if (::fstat(file.fd, &st) != 0) return std::unexpected(errno_text(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(errno_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));

    std::string text;
    // The reported size only saves reallocations. The limit is enforced on the bytes really read,
    // as a file can grow meanwhile.
    text.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), limit));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_text(errno));
        }
        if (text.size() + static_cast<std::size_t>(n) > limit)
            return std::unexpected(fmt::format("larger than {} bytes", limit));
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::expected<void, std::string> replace_file(const stdfs::path& path, std::string_view bytes, ReplaceOptions options) {
    auto resolved = options.follow_link ? write_target(path) : path;
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    const stdfs::path& target = *resolved;

    struct stat existing {};
    const bool exists = ::lstat(target.c_str(), &existing) == 0;
    // When links are not followed, `target` equals `path`, so a link there gets past this check
    // and the rename replaces it.
    if (exists && !S_ISREG(existing.st_mode) && target != path) {
        // A link to something that is not a file: replacing it would cut the link.
        return std::unexpected(
            fmt::format("{} is a {}, not a regular file", target.string(), kind_name(existing.st_mode)));
    }
    const bool keep_mode = exists && S_ISREG(existing.st_mode);

    static std::atomic<unsigned> counter{0};
    // A rename works only within one file system, hence the target's own folder. A bare file name
    // has no parent and uses ".".
    const stdfs::path dir = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
    const std::string prefix = temporary_prefix(target);
    stdfs::path temp;
    Fd file;
    for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt) {
        temp = dir / fmt::format("{}{}-{}", prefix, ::getpid(), counter++);
        // O_EXCL never reuses a file that is already there: a leftover with the same pid and
        // number gives EEXIST and the next number is tried. Other errors end the loop at once.
        file.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         options.mode.value_or(0666) & 0666);
        if (file.fd < 0 && errno != EEXIST) break;
    }
    if (file.fd < 0) return std::unexpected(errno_text(errno));

    // The error code arrives as an argument because close and unlink may overwrite errno.
    const auto fail = [&](int code) -> std::expected<void, std::string> {
        if (file.fd >= 0) ::close(file.release());
        ::unlink(temp.c_str());
        return std::unexpected(errno_text(code));
    };
    std::optional<mode_t> mode = options.mode;
    if (!mode && keep_mode) mode = existing.st_mode & 07777;
    // The umask and the 0666 mask may have cut bits at open: 0755 starts as at most 0644 and
    // becomes 0755 here, before any content is written.
    if (mode && ::fchmod(file.fd, *mode) != 0) return fail(errno);
    if (!write_all(file.fd, bytes)) return fail(errno);
    // Without this flush the rename could reach the disk before the data, and a crash could leave
    // an empty or partial file under the target's name.
    if (::fsync(file.fd) != 0) return fail(errno);
    if (::close(file.release()) != 0) return fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno);

    // The rename itself survives a crash once the folder is flushed; a failure here only weakens that.
    if (const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return {};
}

void remove_stale_temporaries(const stdfs::path& path) {
    // Beside the path itself (where a save went before the path became a link) and beside the
    // file a link points to (where saves go now).
    const auto remove_beside = [](const stdfs::path& file) {
        const stdfs::path dir = file.has_parent_path() ? file.parent_path() : stdfs::path(".");
        const std::string prefix = temporary_prefix(file);
        std::error_code ec;
        for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (!is_temporary_name(it->path().filename().string(), prefix)) continue;
            std::error_code type_ec;
            // is_regular_file follows links, so links have to be ruled out first.
            if (it->is_symlink(type_ec) || !it->is_regular_file(type_ec)) continue;
            ::unlink(it->path().c_str());
        }
    };
    remove_beside(path);
    if (auto target = write_target(path); target && *target != path) remove_beside(*target);
}

}  // namespace platform::fs
