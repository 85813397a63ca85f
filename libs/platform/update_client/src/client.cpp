#include "platform/update_client/client.hpp"

#include "platform/lazy/library.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

// Defined in curl_library.cpp.
platform::lazy::Library& platform_lazy_library_curl();

namespace platform::update_client {

namespace {

bool is_https(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() <= kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
    return true;
}

// Opens libcurl on the first transfer (see curl_library.cpp) and sets it up once.
std::expected<void, std::string> init_curl() {
    if (auto opened = platform::lazy::load(platform_lazy_library_curl()); !opened) return opened;
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return {};
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// One transfer's sink: collects the body up to a limit and reports every piece.
struct Sink {
    CURL* curl = nullptr;
    std::vector<std::uint8_t> body;
    std::uint64_t limit = 0;
    const Client::OnChunk* on_chunk = nullptr;
    bool too_large = false;

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Sink*>(user);
        const std::size_t length = size * count;
        if (self->body.size() + length > self->limit) {
            self->too_large = true;
            return 0;  // aborts the transfer
        }
        curl_off_t total = -1;
        curl_easy_getinfo(self->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        // With a known length the body is allocated once, not grown by doubling (which would
        // briefly hold twice the package).
        if (self->body.empty() && total > 0 && static_cast<std::uint64_t>(total) <= self->limit)
            self->body.reserve(static_cast<std::size_t>(total));
        self->body.insert(self->body.end(), data, data + length);
        if (self->on_chunk && *self->on_chunk)
            (*self->on_chunk)(length, total >= 0 ? std::optional<std::uint64_t>(total) : std::nullopt);
        return length;
    }
};

// The transfer's socket, opened close-on-exec (libcurl would not): a program started meanwhile,
// such as a web view's helper, must not hold the connection.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// Set once the program is ending: every transfer under way stops, and none starts.
std::atomic<bool> g_transfers_cancelled{false};
constexpr std::string_view kCancelled = "the transfer was cancelled: the program is ending";

// Called by libcurl about once a second, and whenever data moves; non-zero aborts the transfer.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return g_transfers_cancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

std::expected<std::vector<std::uint8_t>, std::string> fetch(const Config& config, const std::string& url,
                                                            std::uint64_t limit, const Client::OnChunk* on_chunk) {
    if (!is_https(url)) return std::unexpected(fmt::format("refusing a non-HTTPS address: {}", url));
    if (g_transfers_cancelled.load()) return std::unexpected(std::string(kCancelled));
    if (auto ready = init_curl(); !ready) return std::unexpected(ready.error());
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(std::string("could not start a transfer"));
    CURL* c = curl.get();
    Sink sink{.curl = c, .limit = limit, .on_chunk = on_chunk};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // HTTPS only, also after a redirect; the peer's certificate and host name are always checked.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (config.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, config.ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(config.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, config.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(config.low_speed_time.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, ("Zeduv/" + config.current_version).c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Sink::write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        if (code == CURLE_ABORTED_BY_CALLBACK && g_transfers_cancelled.load())
            return std::unexpected(std::string(kCancelled));
        if (sink.too_large) return std::unexpected(fmt::format("{} is larger than {} bytes", url, limit));
        if (code == CURLE_HTTP_RETURNED_ERROR) {
            long status = 0;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
            return std::unexpected(fmt::format("server answered HTTP {} for {}", status, url));
        }
        return std::unexpected(fmt::format("{} ({})", error[0] ? error : curl_easy_strerror(code), url));
    }
    return std::move(sink.body);
}

std::optional<PackageKind> installed_kind() {
    if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) return PackageKind::AppImage;
    std::error_code ec;
    if (std::filesystem::exists("/var/lib/dpkg/status", ec)) return PackageKind::Deb;
    if (std::filesystem::exists("/var/lib/rpm", ec) || std::filesystem::exists("/usr/lib/sysimage/rpm", ec))
        return PackageKind::Rpm;
    return std::nullopt;
}

// The kind a release package is signed as: the trusted comment's "kind:" field, or, in a
// signature made before that field was written, the extension of the signed file's name
// ("file:Zeduv-1.7.0.AppImage"). Nothing when neither names one.
std::optional<std::string> signed_kind(std::string_view trusted_comment) {
    if (auto kind = trusted_field(trusted_comment, "kind")) return kind;
    const auto file = trusted_field(trusted_comment, "file");
    if (!file) return std::nullopt;
    const auto dot = file->rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string extension = file->substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto kind : {PackageKind::AppImage, PackageKind::Deb, PackageKind::Rpm})
        if (extension == kind_name(kind)) return extension;
    return std::nullopt;
}

// How a kind is named in a status the user reads, with its article or without.
std::string shown_kind(std::string_view kind, bool with_article) {
    if (kind == "appimage") return with_article ? "an AppImage" : "AppImage";
    if (kind == "deb") return with_article ? "a deb package" : "deb package";
    if (kind == "rpm") return with_article ? "an rpm package" : "rpm package";
    return fmt::format("{}package of kind \"{}\"", with_article ? "a " : "", kind);
}

}  // namespace

void cancel_transfers() { g_transfers_cancelled.store(true); }

std::string_view kind_name(PackageKind kind) {
    switch (kind) {
        case PackageKind::AppImage: return "appimage";
        case PackageKind::Deb: return "deb";
        case PackageKind::Rpm: return "rpm";
    }
    return "appimage";
}

std::expected<Client, std::string> Client::build(Config config) {
    if (config.endpoints.empty()) return std::unexpected(std::string("no update endpoint configured"));
    if (!is_https(config.endpoints.front()))
        return std::unexpected(fmt::format("the update endpoint is not HTTPS: {}", config.endpoints.front()));
    auto key = PublicKey::parse(config.pubkey);
    if (!key) return std::unexpected(key.error());
    auto current = Version::parse(config.current_version);
    if (!current) return std::unexpected(current.error());
    if (!config.kind) config.kind = installed_kind();
    if (!config.kind)
        return std::unexpected(std::string("this installation cannot be updated: no package manager found"));
    if (*config.kind == PackageKind::AppImage && !config.appimage) {
        const char* appimage = std::getenv("APPIMAGE");
        if (!appimage || !*appimage) return std::unexpected(std::string("APPIMAGE is not set"));
        config.appimage = appimage;
    }
    return Client(std::move(config), *key, *current);
}

std::expected<std::optional<Update>, std::string> Client::check() const {
    const std::string& url = config_.endpoints.front();
    auto body = fetch(config_, url, config_.max_manifest_bytes, nullptr);
    if (!body) return std::unexpected(body.error());
    const auto manifest = nlohmann::json::parse(body->begin(), body->end(), nullptr, false);
    if (!manifest.is_object()) return std::unexpected(std::string("the update manifest is not a JSON object"));
    const auto version_it = manifest.find("version");
    if (version_it == manifest.end() || !version_it->is_string())
        return std::unexpected(std::string("the update manifest has no version"));
    const std::string offered_text = version_it->get<std::string>();
    auto offered = Version::parse(offered_text);
    if (!offered) return std::unexpected(offered.error());
    if (*offered <= current_) return std::optional<Update>();

    const std::string kind(kind_name(*config_.kind));
    const auto packages = manifest.find("packages");
    if (packages == manifest.end() || !packages->is_object() || !packages->contains(kind) ||
        !(*packages)[kind].is_object())
        return std::unexpected(fmt::format("the update manifest offers no {} package", kind));
    const auto& package = (*packages)[kind];
    const auto package_url = package.find("url");
    const auto signature = package.find("signature");
    if (package_url == package.end() || !package_url->is_string() || signature == package.end() ||
        !signature->is_string())
        return std::unexpected(fmt::format("the update manifest's {} package needs a url and a signature", kind));
    return std::optional<Update>(Update{.version = offered_text,
                                        .current_version = config_.current_version,
                                        .kind = *config_.kind,
                                        .url = package_url->get<std::string>(),
                                        .signature = signature->get<std::string>()});
}

std::expected<VerifiedPackage, std::string> Client::download(const Update& update, const OnChunk& on_chunk,
                                                             const std::function<void()>& on_finish) const {
    auto body = fetch(config_, update.url, config_.max_package_bytes, &on_chunk);
    if (!body) return std::unexpected(body.error());
    if (on_finish) on_finish();
    auto verified = verify(key_, update.signature, *body);
    if (!verified) return std::unexpected(verified.error());
    // A genuine package of an older release, offered under a newer version, is refused: the
    // version it was signed as must be the one the manifest offers.
    const auto version = signed_version(*verified);
    if (!version) return std::unexpected(std::string("the package's signature names no version"));
    if (*version != update.version)
        return std::unexpected(
            fmt::format("the package is signed as version {}, not the offered {}", *version, update.version));
    // Likewise a genuine package of another kind (a deb offered as the AppImage would be written
    // over the AppImage and no longer start): the kind it was signed as must be the one installed.
    const auto kind = signed_kind(*verified);
    if (!kind) return std::unexpected(std::string("the package's signature names no package kind"));
    if (*kind != kind_name(update.kind))
        return std::unexpected(fmt::format("the package is signed as {}, not as the offered {}",
                                           shown_kind(*kind, true), shown_kind(kind_name(update.kind), false)));
    return VerifiedPackage(std::move(*body));
}

std::expected<void, std::string> Client::install(const Update& update, const VerifiedPackage& package) const {
    if (update.kind == PackageKind::AppImage) {
        if (!config_.appimage) return std::unexpected(std::string("APPIMAGE is not set"));
        return install_appimage(*config_.appimage, package.bytes());
    }
    return install_with_package_manager(update.kind, config_.elevate, package.bytes());
}

}  // namespace platform::update_client
