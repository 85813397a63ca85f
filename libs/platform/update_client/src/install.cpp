// Installing a verified package. Nothing is written where it could run before the package's
// signature was checked: the bytes go to a private temporary file (mkostemps, mode 0600) that is
// only made executable and moved into place once completely written and flushed.
#include "platform/update_client/client.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

// POSIX leaves this declaration to the program. It is handed to posix_spawnp below, so the
// installer starts with this process's environment.
extern char** environ;

namespace platform::update_client {

namespace {

// Reads errno, so it must be called straight after the failing call, before anything else can
// overwrite it.
std::string errno_text(std::string_view what, const std::filesystem::path& path) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(errno));
}

// A single write may take only part of the buffer, so the span is advanced by what was accepted
// until nothing is left. A signal arriving before any byte was written (EINTR) is retried; on any
// other error errno is left for the caller's message.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

// A temporary file made by mkostemps (close-on-exec, so the installer started meanwhile does not
// hold it), removed unless kept.
class TempFile {
public:
    TempFile(std::filesystem::path dir, std::string_view prefix, std::string_view suffix) {
        std::string pattern = (dir / fmt::format("{}XXXXXX{}", prefix, suffix)).string();
        // mkostemps replaces the six X in place, so pattern holds the real name afterwards; the
        // suffix length tells it where they end. On failure path_ stays empty and fd_ negative, so
        // the destructor does nothing and fill() reports the stored error.
        fd_ = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
        if (fd_ >= 0) path_ = pattern;
        else error_ = errno_text("cannot create a temporary file in", dir);
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty() && !kept_) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Writes, flushes and closes the file.
    std::expected<void, std::string> fill(std::span<const std::uint8_t> bytes) {
        if (fd_ < 0) return std::unexpected(error_);
        if (!write_all(fd_, bytes)) return std::unexpected(errno_text("cannot write", path_));
        if (::fsync(fd_) != 0) return std::unexpected(errno_text("cannot flush", path_));
        // The descriptor is given up before close is called, so the destructor cannot close the
        // same number again, even when close reports an error.
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return std::unexpected(errno_text("cannot close", path_));
        return {};
    }
    const std::filesystem::path& path() const { return path_; }
    // Called once the file has been renamed: its old name is then no longer this object's to
    // unlink.
    void keep() { kept_ = true; }

private:
    int fd_ = -1;
    std::filesystem::path path_;
    std::string error_;
    bool kept_ = false;
};

}  // namespace

std::expected<void, std::string> install_appimage(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes) {
    // A bare file name has an empty parent and means the current directory. The temporary file is
    // created beside the target because rename works only within one file system.
    const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // Keep the permissions the installed image has, and always let its owner run it.
    mode_t mode = 0755;
    // The mask drops the file type bits and keeps the permissions. An image with 0644 becomes
    // 0744, and if the target cannot be examined 0755 is used.
    if (struct stat st{}; ::stat(target.c_str(), &st) == 0) mode = (st.st_mode & 07777) | S_IRUSR | S_IXUSR;
    TempFile file(dir, fmt::format(".{}.update-", target.filename().string()), "");
    if (auto filled = file.fill(bytes); !filled) return filled;
    if (::chmod(file.path().c_str(), mode) != 0)
        return std::unexpected(errno_text("cannot make executable", file.path()));
    // rename swaps the name in one step: the target is either the old image or the complete new
    // one, and a running program keeps the old file it has open.
    if (::rename(file.path().c_str(), target.c_str()) != 0)
        return std::unexpected(errno_text("cannot replace", target));
    file.keep();
    // Flushing the folder makes the new name itself last through a power loss. The image is
    // already replaced by now, so a failure here is not reported.
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::expected<void, std::string> install_with_package_manager(PackageKind kind, const std::string& elevate,
                                                              std::span<const std::uint8_t> bytes) {
    // Must come first: everything that is not a deb is treated as an rpm further down.
    if (kind == PackageKind::AppImage) return std::unexpected(std::string("an AppImage has no package manager"));
    std::error_code ec;
    const auto tmp = std::filesystem::temp_directory_path(ec);
    std::string dir_pattern = ((ec ? std::filesystem::path("/tmp") : tmp) / "zeduv-update-XXXXXX").string();
    if (!::mkdtemp(dir_pattern.data())) return std::unexpected(errno_text("cannot create a private folder in", tmp));
    const std::filesystem::path dir = dir_pattern;
    // Removes the private folder on every return path. It is declared before the TempFile and so
    // destroyed after it, when the package has already been unlinked.
    struct RemoveDir {
        std::filesystem::path dir;
        ~RemoveDir() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } remove_dir{dir};

    const bool deb = kind == PackageKind::Deb;
    TempFile file(dir, "package-", deb ? ".deb" : ".rpm");
    if (auto filled = file.fill(bytes); !filled) return filled;

    // An argument vector, never a shell: the path cannot change what runs.
    std::vector<std::string> args = deb ? std::vector<std::string>{elevate, "dpkg", "-i", file.path().string()}
                                        : std::vector<std::string>{elevate, "rpm", "-U", file.path().string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // argv must end with a null pointer, and its entries point into args, which therefore must not
    // change until the spawn.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(err). It
    // looks up the elevate program in PATH.
    if (int err = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ); err != 0) {
        return std::unexpected(fmt::format("cannot run {}: {}", elevate, std::strerror(err)));
    }
    int status = 0;
    // Waits until the installer ends, since returning earlier would delete the package while it is
    // being read.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(fmt::format("lost the installer: {}", std::strerror(errno)));
    }
    if (WIFSIGNALED(status))
        return std::unexpected(fmt::format("the installer was killed by signal {}", WTERMSIG(status)));
    // The exit status has a meaning only for a normal exit, so death by a signal is handled before
    // it.
    const int code = WEXITSTATUS(status);
    if (code == 126 || code == 127) return std::unexpected(std::string("administrator rights were not granted"));
    if (code != 0) return std::unexpected(fmt::format("the package manager failed with exit status {}", code));
    return {};
}

}  // namespace platform::update_client
