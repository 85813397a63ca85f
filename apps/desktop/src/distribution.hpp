#pragma once
// How this build is delivered and updated.

#include "platform/json/describe.hpp"

namespace zeduv_lib::distribution {

enum class DistributionPlatform { BuiltInUpdater, MacAppStore };

// This build updates itself through the built-in updater.
inline DistributionPlatform get_distribution_platform() { return DistributionPlatform::BuiltInUpdater; }

}  // namespace zeduv_lib::distribution

template <>
inline const auto platform::json::description<zeduv_lib::distribution::DistributionPlatform> =
    platform::json::enumeration<zeduv_lib::distribution::DistributionPlatform>(
        "DistributionPlatform", "zeduv_lib::distribution",
        platform::json::unit(zeduv_lib::distribution::DistributionPlatform::BuiltInUpdater, "BuiltInUpdater"),
        platform::json::unit(zeduv_lib::distribution::DistributionPlatform::MacAppStore, "MacAppStore"));
