#pragma once
// The settings of the update service, part of the application's fixed configuration: the
// manifest's address on our update server, the public key that every package's minisign
// signature must verify with (the Base64 text of a minisign public-key file), and the install
// mode of another platform's installer, which has no effect here.

#include <array>
#include <string_view>

namespace zeduv_lib::config {

struct UpdateSettings {
    std::array<std::string_view, 1> endpoints;
    std::string_view pubkey;
    std::string_view windows_install_mode;
};

inline constexpr UpdateSettings kUpdateSettings{
    .endpoints = {"https://updates.zeduv.app/app/updates/latest.json"},
    .pubkey = "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgN0RENERBMDI4RDlEQTBEMApSV1RRb0oyTkF0clVmZXJVUVpEUFFCc0J2OWZ4a0gxMloxQjhnUEV2ei9kQnF0OXozM2oyY0Uvawo=",
    .windows_install_mode = "passive",
};

}  // namespace zeduv_lib::config
