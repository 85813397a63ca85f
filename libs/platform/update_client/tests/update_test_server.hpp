/*
 * The constructor works in a fixed order: it has the certificates made, writes the routes to a
 * file, starts node with its output on a pipe and blocks until the child prints its port. From
 * then on origin() gives the address and ca() and other_ca() the authority files in the same
 * folder. The destructor ends the child and waits for it, so the folder must outlive the object.
 */
#pragma once
// The loopback HTTPS update server of update_server.mjs, run as a child process for one test
// suite, with a certificate authority and a server certificate made by openssl for it.

#include <nlohmann/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

extern char** environ;

namespace update_test {

class Server {
public:
    // `routes` as update_server.mjs reads them; certificates go to `dir`.
    Server(const std::filesystem::path& dir, const nlohmann::json& routes) : dir_(dir) {
        const std::string certs = std::string(UPDATE_TEST_DIR) + "/make_certs.sh '" + dir.string() + "'";
        if (std::system(certs.c_str()) != 0) throw std::runtime_error("openssl failed");
        const auto routes_file = dir / "routes.json";
        std::FILE* f = std::fopen(routes_file.c_str(), "w");
        const std::string text = routes.dump();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end, which is how the port number
        // reaches this process.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string script = std::string(UPDATE_TEST_DIR) + "/update_server.mjs";
        const std::string key = (dir / "server.key").string(), cert = (dir / "server.pem").string();
        const char* argv[] = {"node", script.c_str(), key.c_str(), cert.c_str(), routes_file.c_str(), nullptr};
        if (posix_spawnp(&pid_, "node", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            throw std::runtime_error("cannot start node");
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent has closed its own write end by now, so if the child dies early the read
        // meets end of file instead of blocking forever, and the line stays empty.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (line.empty()) throw std::runtime_error("the update server did not start");
        port_ = std::stoi(line);
    }
    ~Server() {
        // The check matters because kill with -1 would signal every process it is allowed to.
        // Waiting afterwards reaps the child, so no zombie remains.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    // A copy would hold the same process id and end the child a second time.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::string origin() const { return "https://localhost:" + std::to_string(port_); }
    std::filesystem::path ca() const { return dir_ / "ca.pem"; }
    std::filesystem::path other_ca() const { return dir_ / "other-ca.pem"; }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace update_test
