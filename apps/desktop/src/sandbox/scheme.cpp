/*
 * Answers requests for the sandbox frame by comparing the URI's path with one fixed name. On a
 * match, one nonce is written both into a copy of the compiled-in page and into the policy header,
 * because the browser runs the page's inline script only when the two agree. The request handler
 * draws a new nonce per call and passes it on, so no state is kept between requests.
 */
#include "sandbox/scheme.hpp"

#include "platform/log/log.hpp"

#include <fmt/format.h>
#include <uuid/uuid.h>

#include <array>

namespace zeduv_lib::sandbox {

namespace {

constexpr std::string_view kRunnerPage =
#include "sandbox/runner.html.inc"
    ;

// The path of a URI: what follows the authority, up to the query or fragment; "/" when empty.
std::string_view path_of(std::string_view uri) {
    std::string_view rest = uri;
    if (auto scheme_end = rest.find(':'); scheme_end != std::string_view::npos) rest.remove_prefix(scheme_end + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto authority_end = rest.find_first_of("/?#");
        rest.remove_prefix(authority_end == std::string_view::npos ? rest.size() : authority_end);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? std::string_view("/") : rest;
}

std::string fill_nonce(std::string_view page, std::string_view nonce) {
    std::string out;
    // Sized for three placeholders: a 32-character nonce replacing the 9-character mark adds 3 *
    // 23 = 69 bytes. Another number of marks still gives a right result, since the string grows as
    // needed.
    out.reserve(page.size() + 3 * (nonce.size() - kNoncePlaceholder.size()));
    std::size_t at = 0;
    for (auto found = page.find(kNoncePlaceholder); found != std::string_view::npos;
         found = page.find(kNoncePlaceholder, at)) {
        out.append(page.substr(at, found - at));
        out.append(nonce);
        at = found + kNoncePlaceholder.size();
    }
    out.append(page.substr(at));
    return out;
}

}  // namespace

std::string_view runner_page() { return kRunnerPage; }

std::string make_nonce() {
    uuid_t id;
    uuid_generate_random(id);
    std::string out;
    out.reserve(32);
    // The zero padding keeps the length fixed: byte 0x0a gives "0a", so 16 bytes give 32 digits.
    for (unsigned char byte : id) out += fmt::format("{:02x}", byte);
    return out;
}

std::string content_security_policy(std::string_view nonce) {
    return fmt::format(
        "default-src 'none'; script-src 'nonce-{0}' data:; worker-src data:; style-src 'nonce-{0}'; "
        "img-src blob: data:; connect-src 'none'; font-src 'none'; media-src 'none'; object-src 'none'; "
        "frame-src 'none'; base-uri 'none'; form-action 'none'; sandbox allow-scripts",
        nonce);
}

platform::shell::Response handle_with_nonce(const platform::shell::SchemeRequest& request, std::string_view nonce) {
    platform::shell::Response response;
    if (path_of(request.uri) != "/runner.html") {
        platform::log::warn(kTarget, "{}: refused {}", kScheme, request.uri);
        response.status = 404;
        response.reason = "Not Found";
        return response;
    }
    const std::string body = fill_nonce(kRunnerPage, nonce);
    response.body.assign(body.begin(), body.end());
    response.headers = {
        {"Content-Type", "text/html; charset=utf-8"},
        {"Content-Security-Policy", content_security_policy(nonce)},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
    return response;
}

platform::shell::Response handle(const platform::shell::SchemeRequest& request) {
    return handle_with_nonce(request, make_nonce());
}

}  // namespace zeduv_lib::sandbox
