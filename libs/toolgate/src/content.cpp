/*
 * Turns what a tool returned into the result object of an MCP tool call. to_call_result picks one
 * of four forms: an error text, structured content with a text copy, a list of blocks, or the
 * plain value dumped as text. A tool asks for blocks by returning an object whose sole member is
 * the content marker, and content_blocks then normalises the entries. is_content_schema looks for
 * the same marker in an output schema.
 */
#include "toolgate/content.hpp"

#include <cstdint>

#include "platform/json/json.hpp"

namespace toolgate {

namespace {

constexpr const char* kContentMember = "__mcp_tool_content";

// The blocks and the call result list their own members in byte order of the names, as they
// always have; only the tool's value inside keeps the order it came with.
ToolValue text_block(std::string text) {
    ToolValue block = ToolValue::object();
    block["text"] = std::move(text);
    block["type"] = "text";
    return block;
}

ToolValue image_block(const ToolValue& data, const ToolValue& mime_type) {
    ToolValue block = ToolValue::object();
    block["data"] = data;
    block["mimeType"] = mime_type;
    block["type"] = "image";
    return block;
}

ToolValue result(ToolValue content, std::optional<ToolValue> structured, bool is_error) {
    ToolValue out = ToolValue::object();
    out["content"] = std::move(content);
    out["isError"] = is_error;
    if (structured) out["structuredContent"] = std::move(*structured);
    return out;
}

ToolValue one_block(std::string text) {
    ToolValue blocks = ToolValue::array();
    blocks.push_back(text_block(std::move(text)));
    return blocks;
}

}  // namespace

// Three bytes make four characters; a rest of one or two bytes is filled with zero bits and padded
// with =. The single byte `M`, 0x4D, gives the six-bit values 19 and 16, hence `TQ==`.
std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The step through uint8_t stops bytes from 0x80 up from being sign-extended where char is
        // signed, which would overwrite the neighbouring bits.
        const auto n = std::uint32_t(std::uint8_t(bytes[i])) << 16 | std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 |
                       std::uint8_t(bytes[i + 2]);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

ToolContent& ToolContent::text(std::string text) & {
    blocks.emplace_back(TextPart{std::move(text)});
    return *this;
}

ToolContent& ToolContent::image_png(std::string_view bytes) & {
    blocks.emplace_back(ImagePart{base64(bytes), "image/png"});
    return *this;
}

// Keeps the number and order of the entries: one that is neither a text entry nor an image with
// string data and string mimeType is dumped as JSON into a text block instead of being dropped.
ToolValue content_blocks(const ToolValue& parts) {
    ToolValue blocks = ToolValue::array();
    blocks.get_ref<ToolValue::array_t&>().reserve(parts.size());
    for (const auto& e : parts) {
        const auto type = e.is_object() ? e.find("type") : e.end();
        if (e.is_object() && type != e.end() && type->is_string()) {
            if (*type == "text") {
                const auto text = e.find("text");
                blocks.push_back(text_block(text != e.end() && text->is_string() ? text->get<std::string>() : ""));
                continue;
            }
            const auto data = e.find("data");
            const auto mime = e.find("mimeType");
            if (*type == "image" && data != e.end() && data->is_string() && mime != e.end() && mime->is_string()) {
                blocks.push_back(image_block(*data, *mime));
                continue;
            }
        }
        blocks.push_back(text_block(platform::json::dump(e)));
    }
    return blocks;
}

// Without a value in `wrapped` no structured content is produced. Otherwise it says whether the
// value has to sit under `result`, so 5 with true becomes {"result": 5}.
ToolValue to_call_result(ToolOutcome outcome, std::optional<bool> wrapped) {
    if (!outcome) return result(one_block(outcome.error().display()), std::nullopt, true);
    ToolValue& v = *outcome;
    if (wrapped) {
        ToolValue structured;
        if (*wrapped) structured["result"] = std::move(v);
        else structured = std::move(v);
        // Dumped ahead of the call, because the order in which arguments are evaluated is
        // unspecified and structured might be moved from first.
        auto text = platform::json::dump(structured);
        return result(one_block(std::move(text)), std::move(structured), false);
    }
    // An object with further members beside the marker is ordinary data and falls through to the
    // dump.
    if (v.is_object() && v.size() == 1 && v.contains(kContentMember) && v[kContentMember].is_array())
        return result(content_blocks(v[kContentMember]), std::nullopt, false);
    return result(one_block(platform::json::dump(v)), std::nullopt, false);
}

bool is_content_schema(const nlohmann::json& schema) {
    if (!schema.is_object()) return false;
    const auto props = schema.find("properties");
    return props != schema.end() && props->is_object() && props->size() == 1 && props->contains(kContentMember);
}

// output_wrapped is cleared along with the schema, since it has nothing left to describe.
ToolSchemas without_content_output(ToolSchemas schemas) {
    if (schemas.output && is_content_schema(*schemas.output)) {
        schemas.output.reset();
        schemas.output_wrapped = false;
    }
    return schemas;
}

}  // namespace toolgate
