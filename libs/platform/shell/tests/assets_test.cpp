/*
 * Runs requests through serve_asset and checks which key answers, with what content type and
 * bytes, or which error comes back. The lookup tests share the fixture's files, while the failure
 * test builds an empty table and a broken one. Content typing and percent decoding are also called
 * directly, without a table.
 */
#include "asset_fixture.hpp"

#include <gtest/gtest.h>

using namespace platform::shell;
using platform::shell::test_assets::Fixture;
using platform::shell::test_assets::kJpeg;
using platform::shell::test_assets::kPng;

// The key need not equal the request: %20 becomes the space in the stored name, /docs finds
// /docs.html, /guide finds its own index.html, and /settings/reminders, which matches no file,
// gets the root index.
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
    // The span only views the string, so a temporary made from "plain" has to be used within the
    // same full expression.
    auto bytes = [](const std::string& s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(content_type_for("/picture.bin", bytes(jpeg)), "image/jpeg");
    // PNG bytes under an .svg name still give the SVG type, whereas the JPEG bytes above win over
    // .bin.
    EXPECT_EQ(content_type_for("/icon.svg", bytes(kPng)), "image/svg+xml");
    EXPECT_EQ(content_type_for("/data.unknown", bytes("plain")), "application/octet-stream");
    EXPECT_EQ(content_type_for("/dir.d/file", bytes("plain")), "application/octet-stream");
}

TEST(AssetServing, MissingFilesAreNotFoundWhileRoutesGetTheIndex) {
    Fixture f;
    // A path whose last segment has an extension names a file: no index page in its place.
    for (std::string_view request : {"/assets/missing.js", "/sandbox/missing.js", "/favicon.ico", "/guide/x.css",
                                     "/assets/zeduv-grin%202-DRlRNbGw.svg"}) {
        auto served = serve_asset(f.table, request);
        ASSERT_FALSE(served) << request;
        EXPECT_EQ(served.error().kind, AssetError::Kind::NotFound) << request;
    }
    // The dot in /a.b/route is not in the last segment, /.well-known only starts with one, and
    // /assets/ ends in an empty segment, so none of them names a file.
    for (std::string_view request : {"/settings", "/a.b/route", "/.well-known", "/assets/"}) {
        auto served = serve_asset(f.table, request);
        ASSERT_TRUE(served) << request;
        EXPECT_EQ(served->key, "/index.html") << request;
    }
}

TEST(AssetServing, FailsWithoutIndexOrOnCorruptEntry) {
    AssetTable empty;
    auto none = serve_asset(empty, "/");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, AssetError::Kind::NotFound);
    const std::vector<std::uint8_t> garbage = {1, 2, 3, 4, 5};
    const AssetEntry entries[] = {{"/index.html", garbage}};
    AssetTable corrupt(entries);
    // Falls back to /index.html, whose five bytes do not decompress, so the error is Corrupt and
    // not NotFound.
    auto broken = serve_asset(corrupt, "/anything");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, AssetError::Kind::Corrupt);
}

TEST(AssetServing, PercentDecodeKeepsMalformedEscapes) {
    EXPECT_EQ(percent_decode("a%20b"), "a b");
    // zz is not hexadecimal and %2 lacks its second digit, so both stay as written.
    EXPECT_EQ(percent_decode("%zz%2"), "%zz%2");
    EXPECT_EQ(percent_decode("%41%42"), "AB");
}
