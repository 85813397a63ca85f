/*
 * Checks minisign signatures with libsodium and reads the fields of the comment they protect. A
 * public key is parsed into its key id and Ed25519 key; verify() then splits the signature text
 * into lines, checks the signature over the data, and checks a second one that covers the trusted
 * comment. Only when both hold does it return that comment, which the field lookups then search.
 * The lookups check nothing themselves, so they should be given only a comment that verify()
 * returned.
 */
#include "platform/update_client/minisign.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <vector>

namespace platform::update_client {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The static runs sodium_init once, even with several threads. It returns 1 when the library was
// already set up, so any value from 0 up counts as success.
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The returned views point into text, which must outlive them. Empty lines at the end are dropped
// but inner ones are kept, so callers can insist on an exact count: "a\r\n\nb\n\n" gives "a", ""
// and "b".
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    if (!sodium_ready()) return std::unexpected(std::string("the cryptography library failed to start"));
    // Room for every group of four characters plus one spare group: 56 characters give 45 bytes,
    // enough for the 42 of a key. The result is raw bytes and may contain zeros.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character without failing, so the
    // end is compared as well to refuse trailing text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::unexpected(std::string("invalid Base64"));
    }
    out.resize(length);
    return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    sodium_ready();
    // The length libsodium gives includes a terminating zero: 3 bytes need 5, of which 4 are kept.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

// Accepts either the bare key line or the Base64 of a whole key file. A bare key line also
// decodes, but its bytes do not begin with the comment prefix, so it is used as it stands.
std::expected<PublicKey, std::string> PublicKey::parse(std::string_view text) {
    const std::string trimmed = trim(text);
    std::string key_line = trimmed;
    // The Base64 of a whole key file holds a comment line and the key line.
    if (auto file = base64_decode(trimmed); file && file->starts_with(kUntrusted)) {
        auto ls = lines(*file);
        if (ls.size() != 2)
            return std::unexpected(std::string("invalid public key: expected a comment and a key line"));
        key_line = trim(ls[1]);
    }
    auto raw = base64_decode(key_line);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which is where the offsets 2 and 10
    // below come from.
    if (!raw || raw->size() != 42) return std::unexpected(std::string("invalid public key"));
    if (raw->compare(0, 2, "Ed") != 0) return std::unexpected(std::string("unsupported public key algorithm"));
    PublicKey key;
    std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw->begin() + 10, 32, key.key.begin());
    return key;
}

std::expected<std::string, std::string> verify(const PublicKey& key, std::string_view signature,
                                               std::span<const std::uint8_t> data) {
    if (!sodium_ready()) return std::unexpected(std::string("the cryptography library failed to start"));
    std::string file = trim(signature);
    // The signature may be the plain text of the signature file or the Base64 of that text.
    if (!file.starts_with(kUntrusted)) {
        auto decoded = base64_decode(file);
        if (!decoded) return std::unexpected(std::string("invalid signature: not a minisign signature"));
        file = std::move(*decoded);
    }
    // The views refer to file, so it must not be changed from here on.
    const auto ls = lines(file);
    if (ls.size() != 4 || !ls[0].starts_with(kUntrusted) || !ls[2].starts_with(kTrusted)) {
        return std::unexpected(std::string("invalid signature: not a minisign signature"));
    }
    auto sig = base64_decode(trim(ls[1]));
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. The global signature has no
    // such header and is 64 bytes.
    if (!sig || sig->size() != 74) return std::unexpected(std::string("invalid signature: malformed signature line"));
    auto global = base64_decode(trim(ls[3]));
    if (!global || global->size() != 64)
        return std::unexpected(std::string("invalid signature: malformed global signature"));

    // "ED" means the signature covers the 64-byte BLAKE2b hash of the data, "Ed" the data itself.
    // The two differ only in the case of the second letter.
    const bool prehashed = sig->compare(0, 2, "ED") == 0;
    if (!prehashed && sig->compare(0, 2, "Ed") != 0)
        return std::unexpected(std::string("unsupported signature algorithm"));
    // The key id proves nothing; comparing it first only gives a clearer error than a failed
    // verification.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), reinterpret_cast<const std::uint8_t*>(sig->data()) + 2)) {
        return std::unexpected(std::string("signature made with another key"));
    }
    const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data()) + 10;
    bool valid;
    if (prehashed) {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
        valid = crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, key.key.data()) == 0;
    } else {
        valid = crypto_sign_verify_detached(sig_bytes, data.data(), data.size(), key.key.data()) == 0;
    }
    if (!valid) return std::unexpected(std::string("signature verification failed"));

    // The trusted comment is bound to the signature by the global signature.
    const std::string_view comment = ls[2].substr(kTrusted.size());
    // The global signature covers the 64 raw signature bytes followed by the comment without its
    // prefix, so a 20-character comment makes an 84-byte message. The comment is not trimmed, as
    // any changed byte would fail the check.
    std::string signed_text(reinterpret_cast<const char*>(sig_bytes), 64);
    signed_text.append(comment);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_text.data()), signed_text.size(),
                                    key.key.data()) != 0) {
        return std::unexpected(std::string("signature verification failed: trusted comment"));
    }
    return std::string(comment);
}

// Fields are separated by tabs and the first match wins: in "file:a.deb\tversion:1.2.3", "version"
// gives "1.2.3". The colon must follow the name directly, so "kind" does not match "kinds:x". A
// field with nothing after the colon gives an empty string, not nullopt.
std::optional<std::string> trusted_field(std::string_view trusted_comment, std::string_view name) {
    while (!trusted_comment.empty()) {
        const auto end = trusted_comment.find('\t');
        const std::string_view field = trusted_comment.substr(0, end);
        if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
            return std::string(field.substr(name.size() + 1));
        if (end == std::string_view::npos) break;
        trusted_comment.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
    return trusted_field(trusted_comment, "version");
}

}  // namespace platform::update_client
