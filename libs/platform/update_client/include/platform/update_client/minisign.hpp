#pragma once
// Verification of minisign signatures. The public key is given as the Base64 text of a minisign
// public-key file (a comment line, then the key line); a signature as the text of a minisign
// signature file, or the Base64 form of that text. Both the legacy algorithm "Ed" (Ed25519 over
// the bytes) and the prehashed "ED" (Ed25519 over their BLAKE2b-512) are accepted; the key ids
// must match and the global signature over the signature and the trusted comment must hold.
// A release package's trusted comment also names the version the package is, so that a genuine
// older package cannot be offered again under a newer version, and its kind, so that a genuine
// package of one kind cannot be offered as another.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::update_client {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};

    // From the Base64 text of a public-key file, or from the bare key line.
    static std::expected<PublicKey, std::string> parse(std::string_view text);
};

// The trusted comment of a valid signature, or why it is not valid.
std::expected<std::string, std::string> verify(const PublicKey& key, std::string_view signature,
                                               std::span<const std::uint8_t> data);

// The version a release package's trusted comment names: the field "version:<text>" among its
// tab-separated fields ("timestamp:1700000000\tfile:Zeduv.AppImage\tversion:1.7.0"), or nothing
// when it names none. The comment is bound to the package by the signature, so the version is as
// trustworthy as the package itself.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// The value of the field "<name>:<value>" among the trusted comment's tab-separated fields; the
// first one when there are several, nothing when there is none.
std::optional<std::string> trusted_field(std::string_view trusted_comment, std::string_view name);

// Base64 (standard alphabet, padded) in both directions; nothing on malformed input.
std::expected<std::string, std::string> base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace platform::update_client
