#pragma once
// How this build is delivered and updated.

#include "platform/json/describe.hpp"

namespace zeduv_lib::distribution {

// `SystemPackages`: a build without an update server, whose updates come with the system's
// packages; the pages then offer no updater controls.
enum class DistributionPlatform { BuiltInUpdater, MacAppStore, SystemPackages };

// This build updates itself through the built-in updater when it has an update server.
inline DistributionPlatform get_distribution_platform(bool has_update_server) {
    return has_update_server ? DistributionPlatform::BuiltInUpdater : DistributionPlatform::SystemPackages;
}

}  // namespace zeduv_lib::distribution

template <>
inline const auto platform::json::description<zeduv_lib::distribution::DistributionPlatform> =
    platform::json::enumeration<zeduv_lib::distribution::DistributionPlatform>(
        "DistributionPlatform", "zeduv_lib::distribution",
        platform::json::unit(zeduv_lib::distribution::DistributionPlatform::BuiltInUpdater, "BuiltInUpdater"),
        platform::json::unit(zeduv_lib::distribution::DistributionPlatform::MacAppStore, "MacAppStore"),
        platform::json::unit(zeduv_lib::distribution::DistributionPlatform::SystemPackages, "SystemPackages"));
