#pragma once
// Helpers of the library tests: a settings view over an in-memory pattern choice and micro preset,
// and a migrated database in a temporary folder.

#include <mutex>

#include "test_support.hpp"
#include "zeduv_data/data/database.hpp"
#include "zeduv_data/data/preset_lookup.hpp"
#include "zeduv_data/data/repository.hpp"
#include "zeduv_data/settings/access.hpp"

namespace zeduv_data::data::testing {

class FakeSettings final : public settings::SettingsAccess {
public:
    settings::BreathingPatternConfig pattern;  // preset 1 by default
    std::optional<std::int32_t> micro_preset;
    std::optional<std::int32_t> selected_visualization;

    std::vector<std::int32_t> referenced_preset_ids() const override {
        std::lock_guard lock(mutex_);
        std::vector<std::int32_t> ids;
        if (auto* s = std::get_if<settings::BreathingPatternConfig::Static>(&pattern)) ids.push_back(s->preset_id);
        if (micro_preset) ids.push_back(*micro_preset);
        return ids;
    }
    std::expected<bool, platform::sqlite::Error> repair_preset_references(PresetLookup& lookup) override {
        std::lock_guard lock(mutex_);
        auto main = lookup.repair_pattern(pattern, "main prompt");
        if (!main) return main;
        auto micro = lookup.repair_optional(micro_preset, "micro reminder");
        if (!micro) return micro;
        return *main || *micro;
    }
    std::optional<std::int32_t> selected_custom_visualization_id() const override {
        std::lock_guard lock(mutex_);
        return selected_visualization;
    }
    stats::aggregation::SessionStreakCriteria streak_criteria() const override { return {}; }

private:
    mutable std::mutex mutex_;
};

// A store result without its value, to compare failures of different operations in one table.
template <class T>
RepositoryResult<void> outcome(const RepositoryResult<T>& result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

// A database at the current schema in its own folder, with foreign keys on.
struct TestDatabase {
    TempDir dir;
    SharedConnection conn = open();
    std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();

    SharedConnection open() {
        auto shared = prepare_database(dir.path);
        if (!shared) throw std::runtime_error(shared.error());
        return std::move(*shared);
    }
    std::filesystem::path path() const { return dir.path / "zeduv.db"; }
    void exec(std::string_view sql) {
        auto done = conn.lock()->execute_batch(sql);
        ASSERT_TRUE(done) << done.error().message;
    }
    std::int64_t count(std::string_view sql) {
        auto n = conn.lock()->query_int64(sql);
        EXPECT_TRUE(n) << n.error().message;
        return n.value_or(-1);
    }
};

}  // namespace zeduv_data::data::testing
