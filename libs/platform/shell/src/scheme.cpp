/*
 * Answers requests for the app's pages from the embedded assets, for the host localhost only. A
 * missing asset becomes a 404 and any other asset failure a 500, logged at debug and error level
 * respectively. The same three headers are set after the outcome is known, so error answers carry
 * the content policy as well.
 */
#include "platform/shell/scheme.hpp"

#include "platform/log/log.hpp"

#include <fmt/format.h>

namespace platform::shell {

namespace {
constexpr std::string_view kTarget = "platform::shell";

Response error_response(int status, std::string reason, std::string_view text) {
    Response r;
    r.status = status;
    r.reason = std::move(reason);
    r.content_type = "text/plain; charset=utf-8";
    r.body.assign(text.begin(), text.end());
    return r;
}
}  // namespace

std::string_view Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Compares names with exact case and returns the first match. The view points into this
        // response's headers, and an absent header looks the same as an empty value.
        if (key == name) return value;
    }
    return {};
}

std::string app_content_security_policy() {
    return fmt::format(
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
        "font-src 'self'; connect-src 'self'; media-src 'self' blob:; worker-src 'self' blob:; "
        "frame-src {0}:; child-src {0}:; object-src 'none'; base-uri 'self'; form-action 'none'; "
        "frame-ancestors 'none'",
        kSandboxScheme);
}

Response answer_app_request(const AssetTable& assets, std::string_view origin, std::string_view host,
                            std::string_view path) {
    Response response;
    if (host != "localhost") {
        response = error_response(404, "Not Found", "unknown host");
    } else if (auto served = serve_asset(assets, path)) {
        // Puts the path in the form of a key first, so a.js and /a.js both compare as /a.js and
        // only a really different asset is logged as a fallback.
        if (served->key != "/" + std::string(path.starts_with('/') ? path.substr(1) : path)) {
            log::debug(kTarget, "{} not found; fallback to {}", path, served->key);
        }
        response.content_type = std::move(served->content_type);
        response.body = std::move(served->bytes);
    } else if (served.error().kind == AssetError::Kind::NotFound) {
        log::debug(kTarget, "app scheme: {}", served.error().message);
        response = error_response(404, "Not Found", served.error().message);
    } else {
        log::error(kTarget, "app scheme: {}", served.error().message);
        response = error_response(500, "Internal Server Error", served.error().message);
    }
    response.headers = {
        {"Access-Control-Allow-Origin", std::string(origin)},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", app_content_security_policy()},
    };
    return response;
}

}  // namespace platform::shell
