// The sandbox scheme: which requests get the runner page, the page's nonce in the body and in the
// policy, the exact headers, and the empty 404 with its one warning for everything else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "data/test_support.hpp"
#include "platform/json/json.hpp"
#include "sandbox/scheme.hpp"

namespace {

using platform::shell::SchemeRequest;
using zeduv_data::data::testing::LogCapture;
namespace sandbox = zeduv_lib::sandbox;

// Copies the response's bytes into a string so the tests can search them as text.
std::string body_of(const platform::shell::Response& r) { return std::string(r.body.begin(), r.body.end()); }

// The three requests differ in method, host, query and fragment but share the path /runner.html,
// so the path alone has to decide. Each also carries a three-byte request body, which must not
// change the answer.
TEST(SandboxScheme, ServesTheRunnerPageWhateverTheMethodHostOrQuery) {
    for (const auto& [method, uri] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "viviz-ozezazi://localhost/runner.html"},
             {"GET", "viviz-ozezazi://localhost/runner.html?x"},
             {"POST", "viviz-ozezazi://elsewhere/runner.html#top"},
         }) {
        auto r = sandbox::handle({method, uri, {}, {1, 2, 3}});
        EXPECT_EQ(r.status, 200) << uri;
        // The template holds three nine-character {{NONCE}} marks, and each gives way to a
        // 32-character nonce, so the page grows by 3 * (32 - 9) = 69 bytes.
        EXPECT_EQ(r.body.size(), sandbox::runner_page().size() + 69) << uri;
    }
}

TEST(SandboxScheme, PutsOneFreshNonceInTheBodyAndThePolicy) {
    // Passing the nonce in makes the response predictable, so both body and policy can be compared
    // with fixed text.
    auto r = sandbox::handle_with_nonce({"GET", "viviz-ozezazi://localhost/runner.html", {}, {}},
                                        "0123456789abcdef0123456789abcdef");
    const std::string body = body_of(r);
    EXPECT_EQ(body.find("{{NONCE}}"), std::string::npos);
    std::size_t count = 0;
    // Each search resumes one character past the previous hit, so no hit is counted twice and the
    // loop ends at npos.
    for (auto at = body.find("nonce=\"0123456789abcdef0123456789abcdef\""); at != std::string::npos;
         at = body.find("nonce=\"0123456789abcdef0123456789abcdef\"", at + 1))
        ++count;
    EXPECT_EQ(count, 3u);

    std::vector<std::string> names;
    for (const auto& [name, value] : r.headers) names.push_back(name);
    // ElementsAre fixes the order as well as the names, so an added, repeated or moved header
    // fails here.
    EXPECT_THAT(names, ::testing::ElementsAre("Content-Type", "Content-Security-Policy", "X-Content-Type-Options",
                                              "Referrer-Policy", "Cache-Control"));
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r.header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    // The nonce in script-src and style-src must equal the one in the body, because a browser
    // refuses inline blocks whose nonce differs. The sandbox directive without allow-same-origin
    // also gives the page an opaque origin.
    EXPECT_EQ(r.header("Content-Security-Policy"),
              "default-src 'none'; script-src 'nonce-0123456789abcdef0123456789abcdef' data:; worker-src data:; "
              "style-src 'nonce-0123456789abcdef0123456789abcdef'; img-src blob: data:; connect-src 'none'; "
              "font-src 'none'; media-src 'none'; object-src 'none'; frame-src 'none'; base-uri 'none'; "
              "form-action 'none'; sandbox allow-scripts");

    // A set drops duplicates, so a size of 50 after 50 inserts shows that no nonce was repeated.
    std::set<std::string> nonces;
    for (int i = 0; i < 50; ++i) {
        const std::string n = sandbox::make_nonce();
        // The pattern adds up to 12 + 1 + 3 + 1 + 15 = 32 lowercase hex digits, the shape of a
        // version 4 UUID without hyphens.
        ASSERT_THAT(n, ::testing::MatchesRegex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"));
        nonces.insert(n);
    }
    EXPECT_EQ(nonces.size(), 50u);
}

TEST(SandboxScheme, RefusesEveryOtherPathWithAnEmpty404AndOneWarning) {
    // The path must match exactly: a trailing slash, a capital letter or an encoded dot (%2E) is
    // enough to be refused, so the path is not decoded before it is compared.
    for (std::string uri : {"viviz-ozezazi://localhost/", "viviz-ozezazi://localhost/runner.html/",
                            "viviz-ozezazi://localhost/Runner.html", "viviz-ozezazi://localhost/index.html",
                            "viviz-ozezazi://localhost/three.js?x=1", "viviz-ozezazi://localhost/runner%2Ehtml"}) {
        // A new capture for each URI keeps earlier warnings out of the one-line check below.
        LogCapture log;
        auto r = sandbox::handle({"GET", uri, {}, {}});
        EXPECT_EQ(r.status, 404) << uri;
        EXPECT_TRUE(r.headers.empty()) << uri;
        EXPECT_TRUE(r.body.empty()) << uri;
        // The warning quotes the URI whole, query included, as the three.js?x=1 case shows.
        EXPECT_THAT(log.lines(), ::testing::ElementsAre("WARN zeduv_lib::sandbox viviz-ozezazi: refused " + uri));
    }
}

}  // namespace

#include "sandbox/capabilities.hpp"

namespace {

TEST(SandboxCapabilities, DescribeTheOfferedLibrariesConsistently) {
    const auto& caps = zeduv_lib::sandbox::capabilities();
    EXPECT_EQ(&caps, &zeduv_lib::sandbox::capabilities());  // made once, then shared
    EXPECT_EQ(caps.api_version, 2u);
    std::vector<std::string> names;
    std::set<std::string> keys;
    // Names are gathered as the loop runs, so a dependency is found only if its library is listed
    // no later than the one that needs it.
    for (const auto& lib : caps.libraries) {
        names.push_back(lib.name);
        keys.insert(lib.context_key);
        // The binary search below gives a meaningful answer only on a sorted list, so the order is
        // checked first.
        EXPECT_TRUE(std::is_sorted(lib.exports.begin(), lib.exports.end())) << lib.name;
        for (const auto& u : lib.unavailable)
            EXPECT_FALSE(std::binary_search(lib.exports.begin(), lib.exports.end(), u.name)) << u.name;
        for (const auto& dep : lib.depends_on) EXPECT_THAT(names, ::testing::Contains(dep)) << lib.name;
    }
    EXPECT_THAT(names, ::testing::ElementsAre("three", "three/addons", "postprocessing"));
    // Three distinct keys for three libraries mean that no two share a context_key.
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(caps.libraries[1].exports.size(), 32u);
    EXPECT_EQ(caps.libraries[2].exports.size(), 118u);
    EXPECT_EQ(caps.libraries[1].unavailable.size() + caps.libraries[2].unavailable.size(), 19u);
    // The exact text pins the field order too, and shows that empty lists are written as [] rather
    // than left out.
    EXPECT_EQ(
        platform::json::to_text(caps.libraries[0]),
        R"({"name":"three","context_key":"THREE","version":"0.186.1","depends_on":[],"exports":[],"unavailable":[]})");
}

}  // namespace
