/*
 * Checks the reading of minisign keys and signatures, with keys and signatures made on the spot by
 * the test signer. A key goes through its base64 setting into PublicKey::parse, and verify() then
 * takes that key, a signature and the data and returns the trusted comment, from which
 * signed_version() and trusted_field() read single fields. The last test starts from one good
 * signature and damages one part at a time, expecting the exact error for each.
 */
#include "platform/update_client/minisign.hpp"
#include "minisign_sign.hpp"

#include <gtest/gtest.h>

namespace uc = platform::update_client;

namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Takes the same path as a configured key, from key file to base64 to parse, instead of filling in
// the fields directly. The key must be a valid one, because the parsed value is returned even
// after a failed expectation.
uc::PublicKey public_key(const minisign_sign::SecretKey& key) {
    auto parsed = uc::PublicKey::parse(minisign_sign::b64(minisign_sign::public_key_file(key)));
    EXPECT_TRUE(parsed) << parsed.error();
    return *parsed;
}

}  // namespace

TEST(Minisign, TheProgramsKeySettingIsAPublicKeyFileOf152Characters) {
    const auto key = minisign_sign::generate();
    const std::string setting = minisign_sign::b64(minisign_sign::public_key_file(key));
    EXPECT_EQ(setting.size(), 152u);
    auto parsed = uc::PublicKey::parse(setting);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->key_id, key.key_id);
    EXPECT_EQ(parsed->key, key.public_key);
    EXPECT_FALSE(uc::PublicKey::parse("not a key"));
}

TEST(Minisign, AcceptsBothAlgorithmsInBothTextForms) {
    const auto key = minisign_sign::generate();
    const auto pk = public_key(key);
    const std::string data = "#!/bin/sh\necho new version\n";
    for (bool prehashed : {true, false}) {
        const std::string file = minisign_sign::sign(key, bytes(data), prehashed, "timestamp:1\tfile:zeduv.AppImage");
        // A signature is accepted as the plain multi-line text or as base64 of that whole text.
        // With the two algorithms this makes four combinations, and each must return the same
        // trusted comment, without its "trusted comment: " label.
        for (const std::string& form : {file, minisign_sign::b64(file)}) {
            auto trusted = uc::verify(pk, form, bytes(data));
            ASSERT_TRUE(trusted) << trusted.error() << " prehashed=" << prehashed;
            EXPECT_EQ(*trusted, "timestamp:1\tfile:zeduv.AppImage");
        }
    }
}

TEST(Minisign, TheSignedVersionIsTheVersionFieldOfTheTrustedComment) {
    // Fields are separated by tabs and the name must start the field, in any position. A missing
    // field gives an empty optional, not an empty string.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"timestamp:1700000000\tfile:Zeduv.AppImage\tversion:1.7.0", "1.7.0"},
        {"version:2.0.0-rc.1\tfile:x", "2.0.0-rc.1"},
        {"timestamp:0\tfile:package", std::nullopt},
        {"timestamp:0\tfile:version:1.9.9", std::nullopt},  // a file named so is no version field
        {"", std::nullopt},
    };
    for (const auto& [comment, version] : cases) EXPECT_EQ(uc::signed_version(comment), version) << comment;
    const auto release = minisign_sign::release_comment("1.7.0", "deb", "zeduv_1.7.0_amd64.deb", 5);
    EXPECT_EQ(uc::signed_version(release), "1.7.0");
    EXPECT_EQ(uc::trusted_field(release, "kind"), "deb");
    EXPECT_EQ(uc::trusted_field(release, "file"), "zeduv_1.7.0_amd64.deb");
    EXPECT_EQ(uc::trusted_field("kinds:x\tkind:rpm\tkind:deb", "kind"), "rpm") << "whole names, the first one";
    // A tab inside the version would start a second field in the signed comment, so the signer
    // throws instead of writing it.
    EXPECT_THROW(minisign_sign::release_comment("1.7.0\tversion:9.9.9", "deb"), std::runtime_error);
    EXPECT_THROW(minisign_sign::release_comment("1.7.0", "snap"), std::runtime_error);
}

TEST(Minisign, RefusesEveryTampering) {
    const auto key = minisign_sign::generate();
    const auto other = minisign_sign::generate();
    const auto pk = public_key(key);
    const std::string data = "package bytes";
    const std::string good = minisign_sign::sign(key, bytes(data));

    // The signature's lines, to be changed one at a time.
    auto line = [&](int n) {
        // Lines count from zero: 0 is the untrusted comment, 1 the signature, 2 the trusted
        // comment and 3 the global signature. The pair holds the offset and the length without the
        // newline, so a replacement keeps the line structure.
        std::size_t start = 0;
        for (int i = 0; i < n; ++i) start = good.find('\n', start) + 1;
        return std::pair{start, good.find('\n', start) - start};
    };
    auto replaced = [&](int n, std::string text) {
        auto [start, length] = line(n);
        std::string out = good;
        out.replace(start, length, text);
        return out;
    };
    auto flip_byte = [&](int n, std::size_t at) {
        auto [start, length] = line(n);
        // The change is made on the decoded bytes and encoded again, so the line stays valid
        // base64 and the error comes from the content, not from decoding.
        auto raw = *uc::base64_decode(good.substr(start, length));
        raw[at] ^= 1;
        return replaced(n, uc::base64_encode(bytes(raw)));
    };
    // Another key's signature with the right key id: only the signature itself fails.
    std::string forged_id = minisign_sign::sign(other, bytes(data));
    {
        auto l = forged_id.find('\n') + 1;
        auto raw = *uc::base64_decode(forged_id.substr(l, forged_id.find('\n', l) - l));
        // The decoded line begins with two bytes for the algorithm, followed by the key id, hence
        // the offset of 2. Copying our id over the other one gets past the key id check and leaves
        // the signature to fail by itself.
        std::copy(key.key_id.begin(), key.key_id.end(), raw.begin() + 2);
        forged_id.replace(l, forged_id.find('\n', l) - l, uc::base64_encode(bytes(raw)));
    }

    const struct {
        const char* name;
        std::string signature;
        std::string data;
        std::string error;
    } cases[] = {
        {"other data", good, "package bytez", "signature verification failed"},
        {"other key", minisign_sign::sign(other, bytes(data)), data, "signature made with another key"},
        {"other key, our id", forged_id, data, "signature verification failed"},
        {"flipped signature byte", flip_byte(1, 20), data, "signature verification failed"},
        {"algorithm swapped", flip_byte(1, 1) /* "ED" -> "EE" */, data, "unsupported signature algorithm"},
        {"trusted comment changed", replaced(2, "trusted comment: timestamp:2"), data,
         "signature verification failed: trusted comment"},
        {"global signature flipped", flip_byte(3, 0), data, "signature verification failed: trusted comment"},
        {"truncated", good.substr(0, good.find("trusted comment")), data,
         "invalid signature: not a minisign signature"},
        {"garbage", "%%%", data, "invalid signature: not a minisign signature"},
    };
    for (const auto& c : cases) {
        auto result = uc::verify(pk, c.signature, bytes(c.data));
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
}
