#pragma once
// The contract shared by the library's stores, and the one error type every store reports.
// A store's errors leave the core only as the texts of `RepositoryError`.

#include <concepts>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "platform/json/describe.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace zeduv_data::data {

class RepositoryError {
public:
    struct NotFound {
        std::int32_t id;
    };
    struct ReadOnly {
        std::int32_t id;
    };
    struct InUse {
        std::int32_t id;
    };
    struct Invalid {
        std::string message;
    };
    // The database layer's error, carried unchanged.
    struct Storage {
        platform::sqlite::Error error;
    };
    using Kind = std::variant<NotFound, ReadOnly, InUse, Invalid, Storage>;

    RepositoryError(Kind kind) : kind_(std::move(kind)) {}
    RepositoryError(platform::sqlite::Error error) : kind_(Storage{std::move(error)}) {}

    static RepositoryError not_found(std::int32_t id) { return RepositoryError(NotFound{id}); }
    static RepositoryError read_only(std::int32_t id) { return RepositoryError(ReadOnly{id}); }
    static RepositoryError in_use(std::int32_t id) { return RepositoryError(InUse{id}); }
    static RepositoryError invalid(std::string message) { return RepositoryError(Invalid{std::move(message)}); }
    static RepositoryError storage(platform::sqlite::Error error) { return RepositoryError(Storage{std::move(error)}); }

    const Kind& kind() const { return kind_; }
    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(kind_);
    }

    // "Entity with id {} not found", "... is readonly", "... is in use", "Invalid entity: {}",
    // "Storage error: {}" (SQLite's own message for the failure, nothing else).
    std::string text() const;

private:
    Kind kind_;
};

template <class T>
using RepositoryResult = std::expected<T, RepositoryError>;

// The operations of a store over an entity (with a database-assigned 32-bit `id`) and the
// payload that creates one. Callers always name the concrete store; this only checks that a
// store keeps to the contract. (`remove` is the contract's delete, a reserved word in C++.)
template <class R, class Entity, class CreatePayload>
concept Repository = requires(R& repo, std::int32_t id, Entity entity, CreatePayload payload) {
    { repo.find_by_id(id) } -> std::same_as<RepositoryResult<Entity>>;
    { repo.find_all() } -> std::same_as<RepositoryResult<std::vector<Entity>>>;
    { repo.create(std::move(payload)) } -> std::same_as<RepositoryResult<Entity>>;
    { repo.update(std::move(entity)) } -> std::same_as<RepositoryResult<void>>;
    { repo.remove(id) } -> std::same_as<RepositoryResult<void>>;
};

// Notice "data-changed" (payload null) sent to every window after an MCP tool created,
// changed or deleted a preset or a playlist, so open windows re-read them.
struct DataChanged {};

}  // namespace zeduv_data::data

template <>
inline const auto platform::json::description<zeduv_data::data::DataChanged> =
    platform::json::record<zeduv_data::data::DataChanged>("DataChanged", "zeduv_data::data")
        .doc(
            " Emitted when an MCP agent changes presets or playlists, so open windows\n"
            " can refetch them. The UI refreshes its own changes itself.");

template <>
struct fmt::formatter<zeduv_data::data::RepositoryError> : fmt::formatter<std::string_view> {
    auto format(const zeduv_data::data::RepositoryError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.text(), ctx);
    }
};
