// Tool results as MCP call results: structured content, text blocks, and content made of text
// and image parts.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "toolgate/tool.hpp"

namespace toolgate {

// The call result {"content", "structuredContent"?, "isError"} of a tool's outcome. `wrapped` is
// absent for a tool without output schema, else whether its output is wrapped under "result".
nlohmann::json to_call_result(const ToolOutcome& outcome, std::optional<bool> wrapped);

// One MCP content block per element of `parts`: text and image parts as they are, anything else
// as a text block with its compact JSON.
nlohmann::json content_blocks(const nlohmann::json& parts);

// Whether a schema is that of a content result: its "properties" has only "__mcp_tool_content".
bool is_content_schema(const nlohmann::json& schema);

// The schemas without an output schema that describes a content result.
ToolSchemas without_content_output(ToolSchemas schemas);

}  // namespace toolgate
