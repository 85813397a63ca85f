// Tool results as MCP call results: structured content, text blocks, and content made of text
// and image parts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/describe.hpp"
#include "toolgate/tool.hpp"

namespace toolgate {

// One content block of a tool result: a text, or an image in Base64 with its MIME type.
struct TextPart {
    std::string text;
    friend bool operator==(const TextPart&, const TextPart&) = default;
};
struct ImagePart {
    std::string data;  // Base64
    std::string mime_type;
    friend bool operator==(const ImagePart&, const ImagePart&) = default;
};
struct ContentPart : std::variant<TextPart, ImagePart> {
    using variant::variant;
};

// A tool result made of content blocks, sent to the client in the order they were added. Its
// JSON form is {"__mcp_tool_content": [parts]}; a tool answering with it has no output schema.
struct ToolContent {
    std::vector<ContentPart> blocks;

    // Appends a text part. Chains on a temporary, `ToolContent{}.text(a).image_png(b)`, and
    // appends in place on a named record.
    ToolContent text(std::string text) && { return std::move(this->text(std::move(text))); }
    ToolContent& text(std::string text) &;
    // Appends the encoded PNG file's bytes as standard Base64 with padding and "image/png"; the
    // bytes are not examined.
    ToolContent image_png(std::string_view bytes) && { return std::move(this->image_png(bytes)); }
    ToolContent& image_png(std::string_view bytes) &;
};

// Standard Base64 (RFC 4648: "+", "/", padded with "=").
std::string base64(std::string_view bytes);

// The call result {"content", "isError", "structuredContent"?} of a tool's outcome. `wrapped` is
// absent for a tool without output schema, else whether its output is wrapped under "result".
// The outcome's value is sent as it is ordered, as structured content and as compact text alike.
ToolValue to_call_result(ToolOutcome outcome, std::optional<bool> wrapped);

// One MCP content block per element of `parts`: text and image parts as they are, anything else
// as a text block with its compact JSON.
ToolValue content_blocks(const ToolValue& parts);

// Whether a schema is that of a content result: its "properties" has only "__mcp_tool_content".
bool is_content_schema(const nlohmann::json& schema);

// The schemas without an output schema that describes a content result.
ToolSchemas without_content_output(ToolSchemas schemas);

}  // namespace toolgate

template <>
inline const auto platform::json::description<toolgate::ContentPart> =
    platform::json::variants<toolgate::ContentPart>(
        "ContentPart", "toolgate::content",
        platform::json::struct_variant<toolgate::TextPart>("Text",
                                                           platform::json::field("text", &toolgate::TextPart::text)),
        platform::json::struct_variant<toolgate::ImagePart>(
            "Image", platform::json::field("data", &toolgate::ImagePart::data).doc(" Base64 encoded."),
            platform::json::field("mimeType", &toolgate::ImagePart::mime_type)))
        .tag("type")
        .rename_all(platform::json::Case::Lower)
        .doc(" One content block of a [`ToolContent`].");

template <>
inline const auto platform::json::description<toolgate::ToolContent> =
    platform::json::record<toolgate::ToolContent>("ToolContent", "toolgate::content",
                                                  platform::json::field("__mcp_tool_content",
                                                                        &toolgate::ToolContent::blocks))
        .doc(
            " A tool result made of MCP content blocks, sent in order.\n"
            "\n"
            " ```\n"
            " ToolContent{}.text(\"Rendered 3 frames.\").image_png(png)\n"
            " ```");
