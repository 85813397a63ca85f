// A tool the bridge offers: its name, texts and hints, where its schemas come from, the callable
// that runs it, and the schemas built once on first use. The tool runtime defines the tools; the
// server lists them and calls their handlers. Also the runner that takes a tool's body to the
// main thread and waits for it there under a time limit.
#pragma once

#include <chrono>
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

// A tool's result, or its own failure, as JSON. Objects keep their members in the order in which
// they were written, so a record reaches the client in its declared order, as the program's own
// commands answer it.
using ToolValue = nlohmann::ordered_json;

// The failure of a tool call. Its display text is the only text that reaches the client.
struct ToolError {
    struct Json {
        ToolValue value;  // the tool's own failure, as JSON
    };
    struct InvalidArgs {
        std::string message;
    };
    struct Internal {
        std::string message;
    };
    std::variant<Json, InvalidArgs, Internal> kind;

    // A JSON string as its characters; any other JSON value as compact JSON (members in their
    // order); messages unchanged.
    std::string display() const;
};

using ToolOutcome = std::expected<ToolValue, ToolError>;

// Runs one call. Shared between tasks and called concurrently; holds no mutable state.
using ToolHandler = std::function<boost::asio::awaitable<ToolOutcome>(AppHandle, ArgMap)>;

// Where a tool's schemas come from: the argument names alone (every argument takes any value,
// no output schema), ready-made schemas, or the reflected types of the tool function.
struct UntypedSchemas {};
struct ExplicitSchemas {
    ToolSchemas schemas;
};
struct ReflectedSchemas {
    // Registers the named types the tool needs and answers its reflected signature.
    schema::Signature (*build)(platform::json::TypeCollection& types);
};
using SchemaSource = std::variant<UntypedSchemas, ExplicitSchemas, ReflectedSchemas>;

// {"properties":{name: {} ...},"type":"object"} with one member per distinct name; no output.
ToolSchemas untyped_schemas(const std::vector<std::string>& arg_names);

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

// How long a tool waits for its body to run on the main thread, counted from the posting.
inline constexpr std::chrono::seconds kMainThreadTimeout{30};

// A tool body that runs on the main thread: reads its arguments, does the work, converts the
// result. Runs at most once.
using MainThreadBody = std::function<ToolOutcome(AppHandle, ArgMap)>;

// Posts `body` to the main thread through the host and waits, without blocking a thread, for its
// outcome for at most `limit`. The outcome is the body's own, or an Internal failure: "failed to
// schedule on the main thread: {}" (nothing runs), "the main thread dropped the call" (the body
// was discarded unrun or ended without an outcome) or "timed out after {}s waiting for the main
// thread". A body still queued or running when the wait ends runs to its end; its outcome is then
// dropped. An outcome that is there when the time is up wins over the time-out.
boost::asio::awaitable<ToolOutcome> run_on_main_thread(AppHandle app, ArgMap args, MainThreadBody body,
                                                       std::chrono::steady_clock::duration limit = kMainThreadTimeout);

}  // namespace toolgate
