#pragma once
// Makes minisign key pairs and signatures with libsodium, in minisign's file formats. Header-only:
// used by the signer tool and by the tests, which make throwaway keys of their own.

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace minisign_sign {

struct SecretKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
};

inline std::string b64(std::span<const std::uint8_t> bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}
inline std::string b64(std::string_view text) {
    return b64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline SecretKey generate() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    SecretKey key;
    randombytes_buf(key.key_id.data(), key.key_id.size());
    crypto_sign_keypair(key.public_key.data(), key.secret.data());
    return key;
}

inline std::string fmt_hex(std::uint8_t byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 15]};
}

inline std::string key_id_hex(const SecretKey& key) {
    // minisign prints the id as a little-endian 64-bit number.
    std::string hex;
    for (int i = 7; i >= 0; --i) hex += fmt_hex(key.key_id[i]);
    return hex;
}

// The text of the public-key file.
inline std::string public_key_file(const SecretKey& key) {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key.key_id.data()), 8);
    raw.append(reinterpret_cast<const char*>(key.public_key.data()), 32);
    return "untrusted comment: minisign public key " + key_id_hex(key) + "\n" + b64(raw) + "\n";
}

// The trusted comment of a release package: minisign's timestamp and file name, then the version
// the package is and its kind ("appimage", "deb" or "rpm"), which the update client holds against
// the version the manifest offers and the kind of the installation it updates.
inline std::string release_comment(std::string_view version, std::string_view kind, std::string_view file = "package",
                                   long long timestamp = 0) {
    if (version.empty() || version.find_first_of("\t\r\n") != std::string_view::npos)
        throw std::runtime_error("a version is one line of text without tabs");
    if (kind != "appimage" && kind != "deb" && kind != "rpm")
        throw std::runtime_error("a package kind is appimage, deb or rpm");
    if (file.find_first_of("\t\r\n") != std::string_view::npos)
        throw std::runtime_error("a file name for the comment is one line without tabs");
    return "timestamp:" + std::to_string(timestamp) + "\tfile:" + std::string(file) +
           "\tversion:" + std::string(version) + "\tkind:" + std::string(kind);
}

// The text of a signature file over `data`: prehashed ("ED") or legacy ("Ed").
inline std::string sign(const SecretKey& key, std::span<const std::uint8_t> data, bool prehashed = true,
                        std::string_view trusted_comment = "timestamp:0\tfile:package") {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    std::array<std::uint8_t, 64> sig{};
    if (prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), key.secret.data());
    } else {
        crypto_sign_detached(sig.data(), nullptr, data.data(), data.size(), key.secret.data());
    }
    std::string line = prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(key.key_id.data()), 8);
    line.append(reinterpret_cast<const char*>(sig.data()), 64);
    std::string global_input(reinterpret_cast<const char*>(sig.data()), 64);
    global_input.append(trusted_comment);
    std::array<std::uint8_t, 64> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const std::uint8_t*>(global_input.data()),
                         global_input.size(), key.secret.data());
    return "untrusted comment: signature from minisign secret key\n" + b64(line) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" + b64(std::span<const std::uint8_t>(global)) +
           "\n";
}

// The signer's own secret-key file: Base64 of key id, secret key and public key.
inline std::string secret_key_file(const SecretKey& key) {
    std::string raw(reinterpret_cast<const char*>(key.key_id.data()), 8);
    raw.append(reinterpret_cast<const char*>(key.secret.data()), key.secret.size());
    raw.append(reinterpret_cast<const char*>(key.public_key.data()), key.public_key.size());
    return b64(raw) + "\n";
}

inline SecretKey read_secret_key_file(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::array<std::uint8_t, 8 + crypto_sign_SECRETKEYBYTES + crypto_sign_PUBLICKEYBYTES> raw{};
    std::size_t length = 0;
    if (sodium_init() < 0 ||
        sodium_base642bin(raw.data(), raw.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != raw.size())
        throw std::runtime_error("not a secret key file");
    SecretKey key;
    std::copy_n(raw.begin(), 8, key.key_id.begin());
    std::copy_n(raw.begin() + 8, key.secret.size(), key.secret.begin());
    std::copy_n(raw.begin() + 8 + key.secret.size(), key.public_key.size(), key.public_key.begin());
    return key;
}

}  // namespace minisign_sign
