/*
 * Makes and stores the access token and decides whether a request carries it. The token lives in a
 * file named token in the data directory: load_or_create reuses a fitting file and otherwise goes
 * through rotate, which writes a fresh one before handing it back. Nothing here places the result
 * in the Guard; the caller has to do that. check takes a request's headers, turns away browser
 * traffic first and then compares the bearer credential with the Guard's token under a shared
 * lock. A refusal becomes a plain-text answer through refusal_response.
 */
#include "toolgate/auth.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

namespace toolgate::auth {

namespace fs = std::filesystem;
using secure_fs::IoError;

namespace {

// A character's position is its 6-bit value, so the order matters. token_chars must accept the
// same 64 characters, or load_or_create would replace tokens made here.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// A token file is far smaller than this; a bigger one cannot hold a usable token.
constexpr std::size_t kReadLimit = 4096;

// Packs up to three bytes into v and emits six bits per character, without padding. The 32 bytes
// of a token give ten full groups, 40 characters, and a last group of two bytes, 3 characters, so
// 43 in all; the reserve formula agrees, (32 * 4 + 2) / 3 = 43.
std::string base64url(const unsigned char* data, std::size_t n) {
    std::string out;
    out.reserve((n * 4 + 2) / 3);
    for (std::size_t i = 0; i < n; i += 3) {
        std::uint32_t v = std::uint32_t(data[i]) << 16;
        if (i + 1 < n) v |= std::uint32_t(data[i + 1]) << 8;
        if (i + 2 < n) v |= data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (i + 1 < n) out += kAlphabet[(v >> 6) & 63];
        if (i + 2 < n) out += kAlphabet[v & 63];
    }
    return out;
}

// Loops because both sources may deliver fewer bytes than asked for; `got` carries over to the
// device when getrandom is absent. After a failure the buffer may be partly filled and must not be
// used.
std::expected<void, IoError> fill_random(unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::getrandom(out + got, n - got, 0);
        if (r >= 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != ENOSYS)
            return std::unexpected(IoError{fmt::format("no system randomness: {}", secure_fs::os_error(errno).text)});
        // Kernels without the call: the random device.
        const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(IoError{fmt::format("no system randomness: {}", secure_fs::os_error(errno).text)});
        while (got < n) {
            const ssize_t k = ::read(fd, out + got, n - got);
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) {
                // A read of 0 bytes sets no errno, so end of file is reported as EIO instead of a
                // stale value.
                const int err = k < 0 ? errno : EIO;
                ::close(fd);
                return std::unexpected(IoError{fmt::format("no system randomness: {}", secure_fs::os_error(err).text)});
            }
            got += static_cast<std::size_t>(k);
        }
        ::close(fd);
    }
    return {};
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c >> 5) == 0x6) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c >> 4) == 0xE) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c >> 3) == 0x1E) {
            len = 4;
            cp = c & 0x07;
        } else return false;
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Rejects overlong forms, surrogates and values beyond U+10FFFF. C0 80, for instance, has
        // the bit pattern of a two-byte form but decodes to 0, below the 0x80 such a form must
        // reach.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// Unicode white space (the White_Space property) at one end of valid UTF-8 text: its byte length.
std::size_t space_len(std::string_view s, bool at_end) {
    static constexpr std::string_view kSpaces[] = {
        "\t",           "\n",           "\v",           "\f",           "\r",           " ",
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
        "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
        "\xE3\x80\x80"};
    for (std::string_view sp : kSpaces)
        if (at_end ? s.ends_with(sp) : s.starts_with(sp)) return sp.size();
    return 0;
}

std::string_view trim_unicode(std::string_view s) {
    while (std::size_t n = space_len(s, false)) s.remove_prefix(n);
    while (std::size_t n = space_len(s, true)) s.remove_suffix(n);
    return s;
}

bool token_chars(std::string_view s) {
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace

std::expected<std::string, IoError> new_token() {
    unsigned char bytes[32];
    if (auto filled = fill_random(bytes, sizeof bytes); !filled) return std::unexpected(filled.error());
    return base64url(bytes, sizeof bytes);
}

std::expected<std::string, IoError> rotate(const fs::path& dir) {
    auto token = new_token();
    if (!token) return token;
    if (auto written = secure_fs::write_private(dir / "token", *token); !written)
        return std::unexpected(written.error());
    return token;
}

std::expected<std::string, IoError> load_or_create(const fs::path& dir) {
    auto file = secure_fs::read_small(dir / "token", kReadLimit);
    if (!file) {
        if (const auto* outcome = std::get_if<secure_fs::ReadOutcome>(&file.error())) {
            (void)outcome;  // missing, or a link: a new token replaces it
            return rotate(dir);
        }
        return std::unexpected(std::get<IoError>(file.error()));
    }
    // A complete file that is not UTF-8 is an error and stays untouched. A truncated one skips
    // this test, because the cut at kReadLimit may split a character; it fails `fit` below and is
    // replaced.
    if (!valid_utf8(file->bytes) && !file->truncated)
        return std::unexpected(IoError{"stream did not contain valid UTF-8"});
    const std::string_view text = trim_unicode(file->bytes);
    // Reuse needs the exact form and a file of this user without group or other permission bits:
    // 0600 & 077 is 0, while 0644 & 077 is 044 and leads to a new token.
    const bool fit = !file->truncated && text.size() == kTokenLength && token_chars(text) &&
                     file->status.st_uid == ::geteuid() && (file->status.st_mode & 077) == 0;
    if (fit) return std::string(text);
    return rotate(dir);
}

bool ct_eq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Byte pairs are folded into acc with no early exit, so the time taken does not tell where the
    // first difference lies; volatile makes the compiler carry out each access.
    volatile unsigned char acc = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        acc = acc | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return acc == 0;
}

bool Guard::accepts(std::string_view presented) const {
    std::shared_lock lock(mutex_);
    // An empty token (before the first start) admits nobody, not even an empty credential.
    return !token_.empty() && ct_eq(presented, token_);
}

namespace http = boost::beast::http;

// nullopt means admitted. The browser signs are tested before the credential, so such a request
// gets 403 even with the right token.
std::optional<Refusal> check(const Guard& guard, const http::fields& headers) {
    if (headers.find("origin") != headers.end()) return Refusal{403, kBrowserRefused};
    // The value none marks a request the user started directly, such as a typed address, so it
    // passes; a client that sends no such header passes too.
    if (auto site = headers.find("sec-fetch-site"); site != headers.end() && site->value() != "none")
        return Refusal{403, kBrowserRefused};
    const auto auth = headers.find("authorization");
    if (auth == headers.end()) return Refusal{401, kTokenRefused};
    const std::string_view value = auth->value();
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 || u > 0x7E) && u != '\t') return Refusal{401, kTokenRefused};
    }
    if (value.size() < 7 || !(value.starts_with("Bearer ") || value.starts_with("bearer ")))
        return Refusal{401, kTokenRefused};
    std::string_view presented = value.substr(7);
    while (!presented.empty() && (presented.front() == ' ' || presented.front() == '\t')) presented.remove_prefix(1);
    while (!presented.empty() && (presented.back() == ' ' || presented.back() == '\t')) presented.remove_suffix(1);
    if (!guard.accepts(presented)) return Refusal{401, kTokenRefused};
    return std::nullopt;
}

void finish(Response& response) {
    response.set("x-content-type-options", "nosniff");
    response.set("cache-control", "no-store");
}

Response refusal_response(const Refusal& refusal, unsigned version, bool keep_alive) {
    Response res{static_cast<http::status>(refusal.status), version};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    if (refusal.status == 401) res.set(http::field::www_authenticate, "Bearer");
    res.body() = std::string(refusal.body);
    res.keep_alive(keep_alive);
    // prepare_payload derives the content length from the body, so it has to follow the body
    // assignment.
    res.prepare_payload();
    finish(res);
    return res;
}

}  // namespace toolgate::auth
