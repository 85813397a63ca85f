#include "platform/shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::shell;

namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

const std::string kJpeg("\xFF\xD8\xFF\xE0jpeg-body", 13);
const std::string kPng("\x89PNG\r\n\x1A\nrest", 12);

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
    std::string body(std::string_view key) const {
        for (auto& [k, b] : files) if (k == key) return b;
        return {};
    }
};

}  // namespace

TEST(AssetServing, LooksUpFallsBackAndTypes) {
    Fixture f;
    const struct {
        std::string_view request, key, type;
    } cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/assets/index-AbCd1234.js", "/assets/index-AbCd1234.js", "text/javascript"},
        {"/assets/index-AbCd1234.css", "/assets/index-AbCd1234.css", "text/css"},
        {"/assets/zeduv-grin%201-DRlRNbGw.svg", "/assets/zeduv-grin 1-DRlRNbGw.svg", "image/svg+xml"},
        {"/assets/card-XyZ_9-ab.jpg", "/assets/card-XyZ_9-ab.jpg", "image/jpeg"},
        {"/assets/logo-Qw12Er34.png", "/assets/logo-Qw12Er34.png", "image/png"},
        {"/assets/face-Aa11Bb22.woff2", "/assets/face-Aa11Bb22.woff2", "application/font-woff"},
        {"/sandbox/three.js", "/sandbox/three.js", "text/javascript"},
        {"/sandbox/missing.js", "/index.html", "text/html"},
        {"/settings/reminders", "/index.html", "text/html"},
        {"/docs", "/docs.html", "text/html"},
        {"/guide/", "/guide/index.html", "text/html"},
        {"/guide", "/guide/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto served = serve_asset(f.table, c.request);
        ASSERT_TRUE(served) << c.request;
        EXPECT_EQ(served->key, c.key) << c.request;
        EXPECT_EQ(served->content_type, c.type) << c.request;
        EXPECT_EQ(std::string(served->bytes.begin(), served->bytes.end()), f.body(c.key)) << c.request;
    }
}

TEST(AssetServing, ContentTypeSniffsBytesBeforeExtensionExceptSvg) {
    const std::string jpeg = kJpeg;
    auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
    EXPECT_EQ(content_type_for("/picture.bin", bytes(jpeg)), "image/jpeg");
    EXPECT_EQ(content_type_for("/icon.svg", bytes(kPng)), "image/svg+xml");
    EXPECT_EQ(content_type_for("/data.unknown", bytes("plain")), "application/octet-stream");
    EXPECT_EQ(content_type_for("/dir.d/file", bytes("plain")), "application/octet-stream");
}

TEST(AssetServing, FailsOnlyWithoutIndexOrOnCorruptEntry) {
    AssetTable empty;
    EXPECT_FALSE(serve_asset(empty, "/"));
    const std::vector<std::uint8_t> garbage = {1, 2, 3, 4, 5};
    const AssetEntry entries[] = {{"/index.html", garbage}};
    AssetTable corrupt(entries);
    EXPECT_FALSE(serve_asset(corrupt, "/anything"));
}

TEST(AssetServing, PercentDecodeKeepsMalformedEscapes) {
    EXPECT_EQ(percent_decode("a%20b"), "a b");
    EXPECT_EQ(percent_decode("%zz%2"), "%zz%2");
    EXPECT_EQ(percent_decode("%41%42"), "AB");
}
