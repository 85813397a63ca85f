#include "toolgate/tool.hpp"

#include "platform/json/json.hpp"
#include "toolgate/content.hpp"

namespace toolgate {

std::string ToolError::display() const {
    struct Visit {
        std::string operator()(const Json& j) const {
            if (j.value.is_string()) return j.value.get<std::string>();
            return platform::json::dump(j.value);
        }
        std::string operator()(const InvalidArgs& e) const { return e.message; }
        std::string operator()(const Internal& e) const { return e.message; }
    };
    return std::visit(Visit{}, kind);
}

const SchemasOrFailure& ToolDef::schemas() const {
    return cached_schemas->get([this]() -> SchemasOrFailure {
        if (const auto* given = std::get_if<ExplicitSchemas>(&schema_source)) return without_content_output(given->schemas);
        const auto& reflected = std::get<ReflectedSchemas>(schema_source);
        platform::json::TypeCollection types;
        const schema::Signature signature = reflected.build(types);
        auto built = schema::from_reflected(name, signature, types, arg_names);
        if (!built) return built.error();
        return without_content_output(std::move(*built));
    });
}

}  // namespace toolgate
