/*
 * Turns a page's request path into the bytes and content type of an asset that is kept
 * brotli-compressed in a table. serve_asset drives the work: it decodes and normalizes the path,
 * tries a few keys in the AssetTable, decompresses the entry it finds, and then picks the type
 * from the decompressed bytes and the key. The table is sorted once when it is built and only
 * searched after that. Failures come back as an AssetError, NotFound or Corrupt.
 */
#include "platform/shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace platform::shell {

AssetTable::AssetTable(std::span<const AssetEntry> entries) : entries_(entries.begin(), entries.end()) {
    // find is a binary search over this order, so an entry added later without sorting again could
    // be missed.
    std::ranges::sort(entries_, {}, &AssetEntry::key);
}

const AssetEntry* AssetTable::find(std::string_view key) const {
    auto it = std::ranges::lower_bound(entries_, key, {}, &AssetEntry::key);
    // lower_bound stops at the first key not less than the one asked for: with "/a" and "/c"
    // stored, "/b" lands on "/c", and the comparison turns that into null. A hit points into
    // entries_ and is good only while the table keeps it.
    return it != entries_.end() && it->key == key ? &*it : nullptr;
}

std::string percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be inside the text: for "%41" the last index is 2 and 2 < 3, so it
        // becomes 4 * 16 + 1 = 65, "A". A cut-off "%4" or a bad "%zz" is copied through unchanged.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::unexpected("brotli: out of memory");
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 64 * 1024> buffer;
    const std::uint8_t* next_in = compressed.data();
    std::size_t avail_in = compressed.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // All the input is offered at the first call, so the loop only drains output, at most 64 KiB a
    // turn. A request for more input therefore means a truncated or empty stream, and it ends as
    // an error below.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t* next_out = buffer.data();
        std::size_t avail_out = buffer.size();
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.insert(out.end(), buffer.data(), next_out);
    }
    BrotliDecoderDestroyInstance(state);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::unexpected("brotli: corrupt asset");
    return out;
}

std::string content_type_for(std::string_view path, std::span<const std::uint8_t> bytes) {
    // A dot before the last slash belongs to a directory: "/v1.2/readme" has no extension.
    auto dot = path.rfind('.');
    std::string ext = dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos
                          ? std::string()
                          : std::string(path.substr(dot + 1));
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // SVG is text without a fixed signature, so the extension decides. For the formats tested next
    // the leading bytes win over the name: a PNG stored as "a.jpg" is served as image/png.
    if (ext == "svg") return "image/svg+xml";

    auto starts = [&](std::initializer_list<std::uint8_t> magic) {
        return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    if (starts({0xFF, 0xD8, 0xFF})) return "image/jpeg";
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "image/png";
    if (starts({'G', 'I', 'F', '8'})) return "image/gif";
    if (starts({'w', 'O', 'F', 'F'}) || starts({'w', 'O', 'F', '2'})) return "application/font-woff";

    static constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"css", "text/css"},
        {"json", "application/json"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/vnd.microsoft.icon"},
        {"woff", "application/font-woff"},
        {"woff2", "application/font-woff"},
        {"wasm", "application/wasm"},
        {"txt", "text/plain"},
    };
    for (auto [e, type] : kByExtension) {
        if (e == ext) return std::string(type);
    }
    return "application/octet-stream";
}

namespace {
// True when the last segment of the path names a file type ("app.js", "font.woff2").
bool has_extension(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = last.rfind('.');
    return dot != std::string_view::npos && dot > 0 && dot + 1 < last.size();
}
}  // namespace

std::expected<ServedAsset, AssetError> serve_asset(const AssetTable& table, std::string_view request_path) {
    std::string_view raw = request_path;
    // One trailing slash goes before decoding, so "/docs/" and "/docs" give the same key.
    if (raw.ends_with('/')) raw.remove_suffix(1);
    std::string path = percent_decode(raw);
    while (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";
    const std::string key = "/" + path;

    const AssetEntry* entry = nullptr;
    // For "/docs" the order is "/docs", "/docs.html", "/docs/index.html"; the first hit wins.
    for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
        if ((entry = table.find(candidate))) break;
    }
    // A path without a file type is taken as a page route and gets the start page; a missing
    // "/app.js" stays NotFound instead of receiving HTML.
    if (!entry && !has_extension(key)) entry = table.find("/index.html");
    if (!entry) return std::unexpected(AssetError{AssetError::Kind::NotFound, "asset not found: " + key});
    auto bytes = brotli_decompress(entry->brotli);
    if (!bytes) return std::unexpected(AssetError{AssetError::Kind::Corrupt, bytes.error()});
    ServedAsset served{std::string(entry->key), std::move(*bytes), {}};
    // Runs after the move: the bytes now live in served.
    served.content_type = content_type_for(served.key, served.bytes);
    return served;
}

}  // namespace platform::shell
