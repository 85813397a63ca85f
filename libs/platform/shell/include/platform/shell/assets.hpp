#pragma once
// The front end's files compiled into the program: Brotli-compressed bytes keyed by absolute
// URL path ("/index.html", "/assets/index-AbCd1234.js"), and how a request is answered from them.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell {

struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> brotli;
};

class AssetTable {
public:
    AssetTable() = default;
    // The entries must outlive the table (the generated table is static).
    explicit AssetTable(std::span<const AssetEntry> entries);

    const AssetEntry* find(std::string_view key) const;
    std::span<const AssetEntry> entries() const { return entries_; }

private:
    std::vector<AssetEntry> entries_;  // sorted by key
};

struct ServedAsset {
    std::string key;  // the entry that answered (after fallbacks)
    std::vector<std::uint8_t> bytes;
    std::string content_type;
};

struct AssetError {
    enum class Kind { NotFound, Corrupt };
    Kind kind;
    std::string message;
};

// Answers a request path: strips one trailing "/", percent-decodes, maps "" to "index.html",
// then tries the key, key + ".html", key + "/index.html" and, for a path whose last segment has
// no extension (a route of the page, not a file), finally "/index.html". So a missing file is
// not found, while every route is answered with the index page.
std::expected<ServedAsset, AssetError> serve_asset(const AssetTable& table, std::string_view request_path);

// The content type of a file: from its first bytes where they are recognisable (JPEG, PNG, GIF,
// WOFF, WOFF2), else from the extension of its path; SVG always by extension.
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> bytes);

// Percent-decoding of a URL path ("%20" → " "); malformed escapes are kept as they are.
std::string percent_decode(std::string_view text);

std::expected<std::vector<std::uint8_t>, std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace platform::shell
