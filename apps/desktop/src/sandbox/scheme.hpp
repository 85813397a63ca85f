#pragma once
// The sandbox scheme "viviz-ozezazi": it serves the runner page, and nothing else, to the frames
// that play user visualizations. Every answer carries a fresh nonce in the page and in a strict
// content policy: only the page's own nonce-marked style and scripts run, its worker and the
// modules that worker imports come from data: URLs only, and there is no network, font, media,
// object, frame, base or form use.

#include "platform/shell/scheme.hpp"

#include <string>
#include <string_view>

namespace zeduv_lib::sandbox {

inline constexpr std::string_view kTarget = "zeduv_lib::sandbox";
inline constexpr std::string_view kScheme = "viviz-ozezazi";
inline constexpr std::string_view kNoncePlaceholder = "{{NONCE}}";

// The runner page as compiled in, with its three nonce placeholders.
std::string_view runner_page();

// 32 lower-case hexadecimal digits: a version-4 UUID from the system's secure random source,
// without hyphens.
std::string make_nonce();

// The policy of one answer, for its nonce.
std::string content_security_policy(std::string_view nonce);

// Answers one request: "/runner.html" (before any query; case and escapes as sent) with the page
// and its five headers; anything else with an empty 404 without headers and a warning naming the
// request's whole URI. Method, host, headers and body are not looked at.
platform::shell::Response handle(const platform::shell::SchemeRequest& request);

// The same with a nonce of the caller's choosing (for tests).
platform::shell::Response handle_with_nonce(const platform::shell::SchemeRequest& request, std::string_view nonce);

}  // namespace zeduv_lib::sandbox
