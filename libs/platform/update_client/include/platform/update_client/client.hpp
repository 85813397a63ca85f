#pragma once
// The update client: asks the update server over HTTPS whether a newer version is offered,
// downloads the offered package as a stream with progress, verifies its minisign signature and
// installs it.
//
// The manifest is a JSON object:
//   {"version": "1.7.0", "notes": "...",
//    "packages": {"appimage": {"url": "https://...", "signature": "<minisign signature file, or its Base64>"},
//                 "deb": {...}, "rpm": {...}}}
// Only the package of this installation's kind is needed. Every transfer is HTTPS only (redirects
// included) with the certificate and the host name checked; a connect time-out and a low-speed
// limit make a stalled transfer fail.

#include "platform/update_client/minisign.hpp"
#include "platform/update_client/version.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::update_client {

enum class PackageKind { AppImage, Deb, Rpm };

std::string_view kind_name(PackageKind kind);  // "appimage", "deb", "rpm"

struct Config {
    // The manifest's address; HTTPS only. The first one is used.
    std::vector<std::string> endpoints;
    // The Base64 text of the minisign public-key file that signs the packages.
    std::string pubkey;
    // The running version.
    std::string current_version;
    // How this copy of the program was installed; by default an AppImage when $APPIMAGE is set,
    // else the package manager that installed the running executable.
    std::optional<PackageKind> kind;
    // The AppImage that is replaced; by default $APPIMAGE.
    std::optional<std::filesystem::path> appimage;
    // Certificate authorities to trust instead of the system's (test builds only).
    std::optional<std::filesystem::path> ca_file;
    // The program that runs the package manager with administrator rights.
    std::string elevate = "pkexec";
    std::chrono::seconds connect_timeout{30};
    // A transfer slower than `low_speed_bytes` per second for `low_speed_time` fails.
    long low_speed_bytes = 1;
    std::chrono::seconds low_speed_time{60};
    // Largest manifest and package accepted.
    std::uint64_t max_manifest_bytes = 1 << 20;
    std::uint64_t max_package_bytes = 1ull << 30;
};

// An offered update, as the check found it.
struct Update {
    std::string version;          // offered
    std::string current_version;  // running
    PackageKind kind = PackageKind::AppImage;
    std::string url;
    std::string signature;
};

// Package bytes whose signature was verified with the configured key; only the client makes them.
class VerifiedPackage {
public:
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    friend class Client;
    explicit VerifiedPackage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::vector<std::uint8_t> bytes_;
};

// Stops every transfer under way and refuses new ones, for good: the program is ending and must
// not wait for a download. Thread-safe.
void cancel_transfers();

class Client {
public:
    // Checks the configuration: an HTTPS endpoint, a readable key, a semantic running version
    // and a package kind for this installation.
    static std::expected<Client, std::string> build(Config config);

    // The offered update when it is newer than the running version; nothing otherwise (an older
    // or equal offer is never an update, so an old signed package cannot be replayed).
    std::expected<std::optional<Update>, std::string> check() const;

    // Called for every piece received: its length and the total length when the server sent one.
    using OnChunk = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
    // Downloads the package and verifies its signature, which must name the offered version in
    // its trusted comment. `on_finish` runs once, when the last piece has arrived and before the
    // signature is checked.
    std::expected<VerifiedPackage, std::string> download(const Update& update, const OnChunk& on_chunk,
                                                         const std::function<void()>& on_finish) const;

    // Installs the package; blocks until done. An AppImage replaces $APPIMAGE; a deb or rpm
    // goes to the package manager through the elevation program.
    std::expected<void, std::string> install(const Update& update, const VerifiedPackage& package) const;

    const Config& config() const { return config_; }

private:
    Client(Config config, PublicKey key, Version current) : config_(std::move(config)), key_(key), current_(current) {}
    Config config_;
    PublicKey key_;
    Version current_;
};

// The package manager that installed the file `program` (dpkg or rpm, asked through dpkg-query
// and rpm), or nothing when neither lists it.
std::optional<PackageKind> package_manager_of(const std::filesystem::path& program);

// Installers, one per kind (also what `Client::install` uses).
std::expected<void, std::string> install_appimage(const std::filesystem::path& target,
                                                  std::span<const std::uint8_t> bytes);
std::expected<void, std::string> install_with_package_manager(PackageKind kind, const std::string& elevate,
                                                              std::span<const std::uint8_t> bytes);

}  // namespace platform::update_client
