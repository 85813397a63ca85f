#pragma once
// How the app scheme answers a request: a whole response (status, content type, headers, body)
// decided without WebKit, so that every rule of the web edge is testable on its own.

#include "platform/shell/assets.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::shell {

struct Response {
    int status = 200;
    std::string reason = "OK";
    std::string content_type;
    // Header lines besides the content type, in the order they are sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;

    // The value of a header (exact name), or empty.
    std::string_view header(std::string_view name) const;
};

// One request on a scheme with a handler of the program's own.
struct SchemeRequest {
    std::string method;
    // The whole URI as requested: scheme, authority, path and query.
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Answers requests synchronously, on the main thread. A response's headers are sent exactly as
// listed (the content type among them when there is one; `content_type` is not used).
using SchemeHandler = std::function<Response(const SchemeRequest&)>;

// The scheme that the sandbox frames of user visualizations are served on: the one source a
// page may put in a frame.
inline constexpr std::string_view kSandboxScheme = "viviz-ozezazi";

// The content security policy of the app's pages: scripts, styles, fonts, images and
// connections from the app origin only (styles may also be inline, as the UI's libraries set
// them), frames from the sandbox scheme only, nothing from the network, no plugins, no forms,
// and no framing of an app page.
std::string app_content_security_policy();

// Answers one request on the app scheme: `host` must be "localhost", `path` is the URL path
// (still percent-encoded). Every answer, errors included, carries the policy, nosniff and the
// CORS header naming `origin`.
Response answer_app_request(const AssetTable& assets, std::string_view origin, std::string_view host,
                            std::string_view path);

}  // namespace platform::shell
