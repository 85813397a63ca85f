#pragma once
// The store of custom visualizations (table `custom_visualization`) and the commands through
// which the pages reach it. Every update raises a record's revision and clears its stored
// run-time error, so a stored error always belongs to the source that produced it; an error
// reported for any other revision is dropped. The store never announces a change itself: the
// caller does, through its `Notify`, after it has released the store.

#include <functional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zeduv_data/data/custom_visualization/records.hpp"
#include "zeduv_data/data/database.hpp"
#include "zeduv_data/data/repository.hpp"
#include "zeduv_data/data/repository_mutex.hpp"
#include "zeduv_data/settings/access.hpp"

namespace zeduv_data::data::custom_visualization {

class CustomVisualizationRepository {
public:
    // Does no database work. `settings` is read only by `remove`.
    CustomVisualizationRepository(SharedConnection conn, settings::SharedSettingsAccess settings);

    RepositoryResult<CustomVisualization> find_by_id(std::int32_t id) const;
    // By name without regard to ASCII case, equal names by id.
    RepositoryResult<std::vector<CustomVisualizationSummary>> list() const;
    RepositoryResult<CustomVisualization> create(CustomVisualizationCreatePayload payload) const;
    RepositoryResult<CustomVisualization> update(std::int32_t id, CustomVisualizationPatch patch) const;
    RepositoryResult<CustomVisualizationSummary> rename(std::int32_t id, std::string name) const;
    RepositoryResult<CustomVisualizationSummary> set_show_counter(std::int32_t id, bool show_counter) const;
    // InUse when the settings select the id (whether or not a row has it).
    RepositoryResult<void> remove(std::int32_t id) const;
    // True when stored against the current revision, false when the report is outdated.
    RepositoryResult<bool> set_error(std::int32_t id, std::int32_t revision,
                                     CustomVisualizationErrorReport report) const;
    // True when a stored error of exactly that revision was cleared.
    RepositoryResult<bool> clear_error(std::int32_t id, std::int32_t revision) const;

private:
    SharedConnection conn_;
    settings::SharedSettingsAccess settings_;
};

using CustomVisualizationStore = RepositoryMutex<CustomVisualizationRepository>;

// Announces a change to every window; never fails towards its caller.
using Notify = std::function<void(const CustomVisualizationChanged&)>;

// The text the pages receive when they try to delete the visualization the settings use.
inline constexpr std::string_view kInUseText = "This visualization is in use. Pick another style first.";

// ---- the commands of the pages: one store call under the store's mutex, a log record on
// failure, the change notice after the mutex is released ----

boost::asio::awaitable<CommandResult<CustomVisualization>> custom_visualization_find_by_id(
    const CustomVisualizationStore& repo, std::int32_t id);
boost::asio::awaitable<CommandResult<std::vector<CustomVisualizationSummary>>> custom_visualization_list(
    const CustomVisualizationStore& repo);
boost::asio::awaitable<CommandResult<CustomVisualizationSummary>> custom_visualization_rename(
    const CustomVisualizationStore& repo, const Notify& notify, std::int32_t id, std::string name);
boost::asio::awaitable<CommandResult<CustomVisualizationSummary>> custom_visualization_set_show_counter(
    const CustomVisualizationStore& repo, const Notify& notify, std::int32_t id, bool show_counter);
boost::asio::awaitable<CommandResult<void>> custom_visualization_delete(const CustomVisualizationStore& repo,
                                                                        const Notify& notify, std::int32_t id);
boost::asio::awaitable<CommandResult<void>> custom_visualization_report_error(const CustomVisualizationStore& repo,
                                                                              const Notify& notify, std::int32_t id,
                                                                              std::int32_t revision,
                                                                              CustomVisualizationErrorReport error);
boost::asio::awaitable<CommandResult<void>> custom_visualization_clear_error(const CustomVisualizationStore& repo,
                                                                             const Notify& notify, std::int32_t id,
                                                                             std::int32_t revision);

}  // namespace zeduv_data::data::custom_visualization
