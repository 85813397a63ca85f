// Which package manager installed a program: the one whose database lists the file, asked through
// its own query tool. The databases themselves are the package managers' to read; their layout is
// no interface.
#include "platform/update_client/client.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace platform::update_client {

namespace {

// Whether the command ends with status 0. It reads nothing and its output is dropped; a tool that
// is not installed answers no.
bool answers_yes(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return false;
    for (int fd : {0, 1, 2})
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = 0;
    const int err = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<PackageKind> package_manager_of(const std::filesystem::path& program) {
    if (program.empty()) return std::nullopt;
    if (answers_yes({"dpkg-query", "--search", program.string()})) return PackageKind::Deb;
    if (answers_yes({"rpm", "--query", "--file", program.string()})) return PackageKind::Rpm;
    return std::nullopt;
}

}  // namespace platform::update_client
