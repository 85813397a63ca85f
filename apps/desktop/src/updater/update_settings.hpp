#pragma once
// The settings of the update service, part of the application's fixed configuration: the
// manifest's address on our update server, the public key that every package's minisign
// signature must verify with (the Base64 text of a minisign public-key file), and the install
// mode of another platform's installer, which has no effect here.
//
// The address is a build setting (ZEDUV_UPDATE_ENDPOINT). A build without one, such as the
// distribution's package, never checks by itself: its updates come with the system's packages.

#include <string_view>

#include "config/update_endpoint.hpp"

namespace zeduv_lib::config {

struct UpdateSettings {
    std::string_view endpoint;  // empty: this build has no update server
    std::string_view pubkey;
    std::string_view windows_install_mode;
};

inline constexpr UpdateSettings kUpdateSettings{
    .endpoint = kUpdateEndpoint,
    .pubkey =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgN0RENERBMDI4RDlEQTBEMApSV1RRb0oyTkF0clVmZXJVUVpEUFFCc0J2OW"
        "Z4a0gxMloxQjhnUEV2ei9kQnF0OXozM2oyY0Uvawo=",
    .windows_install_mode = "passive",
};

// What a check asked for by hand ends with in a build without an update server.
inline constexpr std::string_view kNoUpdateServer =
    "This build has no update server: updates come with your system's packages.";

}  // namespace zeduv_lib::config
