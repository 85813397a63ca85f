/*
 * Checks how requests to the app's own scheme are answered from an asset table, what the content
 * security policy permits, and how repeated reports are thinned out. Requests go straight to the
 * answering function as host and path, so no web view is needed. The policy is first split into a
 * map, which keeps the checks independent of the order of its directives. The throttle is given
 * its time points as arguments, so its test never sleeps.
 */
#include "platform/shell/scheme.hpp"
#include "asset_fixture.hpp"
#include "throttle.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace platform::shell;
using platform::shell::test_assets::Fixture;

namespace {

constexpr std::string_view kOrigin = "zeduv://localhost";

// The policy as directive name → its sources.
std::map<std::string, std::vector<std::string>> directives(std::string_view policy) {
    // Splits at each semicolon, then at white space: "a x y; b z" gives a with x and y, and b with
    // z.
    std::map<std::string, std::vector<std::string>> out;
    std::stringstream all{std::string(policy)};
    std::string part;
    while (std::getline(all, part, ';')) {
        std::stringstream words(part);
        std::string name, source;
        // A part with no words, such as the one after a trailing semicolon and a space, adds no
        // directive.
        if (!(words >> name)) continue;
        // Creates the entry even when no source follows, so a bare directive is still seen.
        auto& sources = out[name];
        while (words >> source) sources.push_back(source);
    }
    return out;
}

}  // namespace

TEST(AppScheme, AnswersWithStatusTypeAndTheSameHeadersEverywhere) {
    Fixture f;
    // A path that names no file gets the index page, except under /assets/ and /sandbox/, where a
    // missing file is a 404. The %20 is decoded before the lookup, and a foreign host gets a 404
    // even for /index.html.
    const struct {
        std::string_view host, path;
        int status;
        std::string_view type;
        std::string_view body_of;  // the file whose bytes are the body; empty: an error text
    } cases[] = {
        {"localhost", "/", 200, "text/html", "/index.html"},
        {"localhost", "/settings/reminders", 200, "text/html", "/index.html"},
        {"localhost", "/assets/index-AbCd1234.js", 200, "text/javascript", "/assets/index-AbCd1234.js"},
        {"localhost", "/assets/zeduv-grin%201-DRlRNbGw.svg", 200, "image/svg+xml", "/assets/zeduv-grin 1-DRlRNbGw.svg"},
        {"localhost", "/assets/missing.js", 404, "text/plain; charset=utf-8", ""},
        {"localhost", "/sandbox/missing.js", 404, "text/plain; charset=utf-8", ""},
        {"example.com", "/index.html", 404, "text/plain; charset=utf-8", ""},
    };
    for (const auto& c : cases) {
        const Response r = answer_app_request(f.table, kOrigin, c.host, c.path);
        EXPECT_EQ(r.status, c.status) << c.host << c.path;
        EXPECT_EQ(r.content_type, c.type) << c.path;
        if (!c.body_of.empty()) {
            EXPECT_EQ(std::string(r.body.begin(), r.body.end()), f.body(c.body_of)) << c.path;
        }
        // The header checks sit outside the condition above, so they hold for the 404 answers as
        // well.
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff") << c.path;
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), kOrigin) << c.path;
        EXPECT_EQ(r.header("Content-Security-Policy"), app_content_security_policy()) << c.path;
    }

    // An entry that is found but whose bytes cannot be unpacked is a 500, not a 404, and still
    // carries the nosniff header.
    const std::vector<std::uint8_t> garbage = {1, 2, 3};
    const AssetEntry corrupt[] = {{"/index.html", garbage}};
    const Response broken = answer_app_request(AssetTable(corrupt), kOrigin, "localhost", "/");
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(broken.header("X-Content-Type-Options"), "nosniff");
}

TEST(AppScheme, PolicyKeepsPagesOffTheNetworkAndFramesInTheSandbox) {
    // Reading with `at` throws when a directive is absent, so dropping one from the policy fails
    // the test.
    const auto policy = directives(app_content_security_policy());
    using Sources = std::vector<std::string>;
    // Scripts and connections only from the app origin: no inline script, no eval, no network.
    EXPECT_EQ(policy.at("default-src"), Sources{"'self'"});
    EXPECT_EQ(policy.at("script-src"), Sources{"'self'"});
    EXPECT_EQ(policy.at("connect-src"), Sources{"'self'"});
    EXPECT_EQ(policy.at("font-src"), Sources{"'self'"});
    // Frames: the sandbox scheme only, so no frame of the app's own origin, data: or blob:.
    EXPECT_EQ(policy.at("frame-src"), Sources{std::string(kSandboxScheme) + ":"});
    EXPECT_EQ(policy.at("child-src"), Sources{std::string(kSandboxScheme) + ":"});
    // This directive does not fall back to default-src, so the policy has to state it.
    EXPECT_EQ(policy.at("frame-ancestors"), Sources{"'none'"});
    EXPECT_EQ(policy.at("object-src"), Sources{"'none'"});
    // Covers the directives not named above too. The prefixes "http" and "ws" also match https and
    // wss sources.
    for (const auto& [name, sources] : policy) {
        for (const auto& source : sources) {
            EXPECT_TRUE(source != "*" && !source.starts_with("http") && !source.starts_with("ws") &&
                        source != "'unsafe-eval'")
                << name << " allows " << source;
        }
    }
}

TEST(ReportThrottle, ReportsTheFirstAtOnceThenCountsAtMostOncePerPeriod) {
    using namespace std::chrono;
    using platform::shell::detail::ReportThrottle;
    ReportThrottle throttle(seconds(1));
    const auto t0 = ReportThrottle::Clock::time_point{} + hours(1);

    EXPECT_EQ(throttle.occur(t0), 1u);
    // 20000 steps of 40 µs end 0.8 s after the first report, still within the one-second period,
    // so each occurrence is only counted.
    for (int i = 1; i <= 20000; ++i) EXPECT_EQ(throttle.occur(t0 + microseconds(i * 40)), 0u);
    EXPECT_EQ(throttle.due(), t0 + seconds(1));
    // Hands out the held count and resets it, which is why the same call right after gives 0.
    EXPECT_EQ(throttle.flush(t0 + seconds(1)), 20000u);
    EXPECT_EQ(throttle.flush(t0 + seconds(1)), 0u);

    // A new period began at the flush: the next one within it is held, after it reported.
    EXPECT_EQ(throttle.occur(t0 + milliseconds(1500)), 0u);
    // The period begun by the flush at 1 s ends at 2 s. This occurrence at 2.1 s reports itself
    // and the one held at 1.5 s, which makes 2.
    EXPECT_EQ(throttle.occur(t0 + milliseconds(2100)), 2u);
    EXPECT_EQ(throttle.held(), 0u);
}
