/*
 * Gives the asset tests a table whose plain contents they can check against. Each body is
 * compressed with Brotli first, the entries then pair those bytes with their keys, and the table
 * is made from the entries last. A test serves a request from the table and compares the result
 * with the plain text kept beside it.
 */
#pragma once
// A small asset table for the tests of serving: files compressed as the build compresses them.

#include "platform/shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::shell::test_assets {

inline std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // Goes in as the room available, the encoder's upper bound plus a margin, and comes back as
    // the bytes written, which the resize trims to.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

inline const std::string kJpeg("\xFF\xD8\xFF\xE0jpeg-body", 13);
inline const std::string kPng("\x89PNG\r\n\x1A\nrest", 12);

struct Fixture {
    std::vector<std::pair<std::string, std::string>> files = {
        {"/index.html", "<!doctype html><div id=\"root\"></div>"},
        {"/assets/index-AbCd1234.js", "console.log(1)"},
        {"/assets/index-AbCd1234.css", "body{}"},
        {"/assets/zeduv-grin 1-DRlRNbGw.svg", "<svg/>"},
        {"/assets/card-XyZ_9-ab.jpg", kJpeg},
        {"/assets/logo-Qw12Er34.png", kPng},
        {"/assets/face-Aa11Bb22.woff2", "wOF2font"},
        {"/sandbox/three.js", "export const three = 1;"},
        {"/docs.html", "docs page"},
        {"/guide/index.html", "guide page"},
    };
    std::vector<std::vector<std::uint8_t>> compressed;
    std::vector<AssetEntry> entries;
    AssetTable table;
    Fixture() {
        for (auto& [key, body] : files) compressed.push_back(compress(body));
        for (std::size_t i = 0; i < files.size(); ++i) entries.push_back({files[i].first, compressed[i]});
        table = AssetTable(entries);
    }
    // Returns the text from before compression, found by exact key; an unknown key gives an empty
    // string, just as an empty file would.
    std::string body(std::string_view key) const {
        for (auto& [k, b] : files)
            if (k == key) return b;
        return {};
    }
};

}  // namespace platform::shell::test_assets
