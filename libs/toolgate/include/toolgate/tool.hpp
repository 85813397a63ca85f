// A tool the bridge offers: its name, texts and hints, where its schemas come from, the callable
// that runs it, and the schemas built once on first use. The tool runtime defines the tools; the
// server lists them and calls their handlers.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "toolgate/host.hpp"
#include "toolgate/schema.hpp"

namespace toolgate {

using schema::ToolSchemas;

// The members of the arguments object of a call (an empty map when it had none).
using ArgMap = nlohmann::json::object_t;

// The failure of a tool call. Its display text is the only text that reaches the client.
struct ToolError {
    struct Json {
        nlohmann::json value;  // the tool's own failure, as JSON
    };
    struct InvalidArgs {
        std::string message;
    };
    struct Internal {
        std::string message;
    };
    std::variant<Json, InvalidArgs, Internal> kind;

    // A JSON string as its characters; any other JSON value as compact JSON; messages unchanged.
    std::string display() const;
};

using ToolOutcome = std::expected<nlohmann::json, ToolError>;

// Runs one call. Shared between tasks and called concurrently; holds no mutable state.
using ToolHandler = std::function<boost::asio::awaitable<ToolOutcome>(AppHandle, ArgMap)>;

// Where a tool's schemas come from.
struct ExplicitSchemas {
    ToolSchemas schemas;
};
struct ReflectedSchemas {
    // Registers the named types the tool needs and answers its reflected signature.
    schema::Signature (*build)(platform::json::TypeCollection& types);
};
using SchemaSource = std::variant<ExplicitSchemas, ReflectedSchemas>;

// The schemas, or the message of the failure to build them (kept for the life of the process).
using SchemasOrFailure = std::variant<ToolSchemas, std::string>;

// Write-once cell: the first reader builds, concurrent readers wait, later readers only read.
class SchemaCell {
public:
    template <class Build>
    const SchemasOrFailure& get(Build&& build) {
        std::lock_guard lock(mutex_);
        if (!value_) value_.emplace(build());
        return *value_;
    }

private:
    std::mutex mutex_;
    std::optional<SchemasOrFailure> value_;
};

struct ToolDef {
    std::string name;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<bool> read_only_hint;
    std::optional<bool> destructive_hint;
    std::optional<bool> idempotent_hint;
    std::optional<bool> open_world_hint;
    std::vector<std::string> arg_names;
    SchemaSource schema_source;
    ToolHandler handler;
    std::shared_ptr<SchemaCell> cached_schemas = std::make_shared<SchemaCell>();

    // The cached schemas (built on first use, content-result output schemas removed), or the
    // stored failure message.
    const SchemasOrFailure& schemas() const;
};

}  // namespace toolgate
