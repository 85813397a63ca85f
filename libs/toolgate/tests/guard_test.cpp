/*
 * Checks the gate in front of the tools: check() looks at a request's header fields and the
 * Guard's token, and returns either nothing or a refusal with a status and a body. Signs of a
 * browser are judged before the token, so 403 wins over 401. refusal_response turns a refusal into
 * an HTTP response, and finish sets the caching and content-sniffing headers on a response. A
 * Guard needs set_token first; without it the requests tried here are refused.
 */
#include <gtest/gtest.h>

#include "toolgate/auth.hpp"

namespace http = boost::beast::http;
using toolgate::auth::check;
using toolgate::auth::Guard;

namespace {
const std::string kToken = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_9";
}

TEST(Guard, ConstantTimeEquality) {
    EXPECT_TRUE(toolgate::auth::ct_eq("", ""));
    EXPECT_TRUE(toolgate::auth::ct_eq("abc", "abc"));
    EXPECT_FALSE(toolgate::auth::ct_eq("abc", "abd"));
    // A shared prefix is not enough: lengths must match too. These checks cover the results, not
    // the timing.
    EXPECT_FALSE(toolgate::auth::ct_eq("abc", "abcd"));
    EXPECT_FALSE(toolgate::auth::ct_eq("abc", ""));
}

TEST(Guard, DecidesByBrowserMarksThenToken) {
    Guard guard;
    guard.set_token(kToken);
    // Keeps 42 of the 43 characters and turns the final 9 into x, so the length is right and the
    // very last character decides.
    const std::string off_by_one = kToken.substr(0, 42) + "x";
    // An origin header refuses by its mere presence, even when empty, while sec-fetch-site passes
    // when absent or exactly "none". "Bearer " and "bearer " are the two spellings of the scheme
    // that pass. The row with an origin and no token expects 403 and so pins the order of the
    // checks.
    const struct {
        const char* what;
        // A list of pairs, not a map, because one row needs the same name twice and in a set
        // order.
        std::vector<std::pair<std::string, std::string>> headers;
        unsigned status;  // 0: passes
    } cases[] = {
        {"token", {{"authorization", "Bearer " + kToken}}, 0},
        {"lower-case scheme", {{"authorization", "bearer " + kToken}}, 0},
        {"spaces around the token", {{"authorization", "Bearer    " + kToken + "  \t"}}, 0},
        {"sec-fetch-site none", {{"authorization", "Bearer " + kToken}, {"sec-fetch-site", "none"}}, 0},
        {"no authorization", {}, 401},
        {"capital scheme", {{"authorization", "BEARER " + kToken}}, 401},
        {"scheme and tab", {{"authorization", "Bearer\t" + kToken}}, 401},
        {"bare scheme", {{"authorization", "Bearer "}}, 401},
        {"basic scheme", {{"authorization", "Basic " + kToken}}, 401},
        {"one character off", {{"authorization", "Bearer " + off_by_one}}, 401},
        {"one character more", {{"authorization", "Bearer " + kToken + "a"}}, 401},
        {"one character less", {{"authorization", "Bearer " + kToken.substr(1)}}, 401},
        {"control byte", {{"authorization", "Bearer " + kToken + "\x01"}}, 401},
        {"second header ignored", {{"authorization", "Bearer wrong"}, {"authorization", "Bearer " + kToken}}, 401},
        {"origin with token", {{"authorization", "Bearer " + kToken}, {"origin", "http://127.0.0.1:43110"}}, 403},
        {"empty origin", {{"authorization", "Bearer " + kToken}, {"origin", ""}}, 403},
        {"origin without token", {{"origin", "null"}}, 403},
        {"same-origin", {{"authorization", "Bearer " + kToken}, {"sec-fetch-site", "same-origin"}}, 403},
        {"cross-site", {{"authorization", "Bearer " + kToken}, {"sec-fetch-site", "cross-site"}}, 403},
        {"None", {{"authorization", "Bearer " + kToken}, {"sec-fetch-site", "None"}}, 403},
        {"empty site", {{"authorization", "Bearer " + kToken}, {"sec-fetch-site", ""}}, 403},
    };
    for (const auto& c : cases) {
        http::fields fields;
        // insert appends a repeated field, whereas set would replace it. With set, the row with
        // two authorization headers would keep just the good one and pass.
        for (const auto& [k, v] : c.headers) fields.insert(k, v);
        const auto refusal = check(guard, fields);
        EXPECT_EQ(refusal ? refusal->status : 0u, c.status) << c.what;
        if (refusal) {
            EXPECT_EQ(refusal->body, c.status == 403 ? toolgate::auth::kBrowserRefused : toolgate::auth::kTokenRefused);
        }
    }
}

TEST(Guard, EmptyTokenRefusesEverything) {
    Guard guard;
    // The second value trims down to an empty token, which ct_eq would find equal to an unset one,
    // as ct_eq("", "") is true. An unset token therefore has to be refused in its own right.
    for (const char* value : {"Bearer ", "Bearer  ", "bearer x"}) {
        http::fields fields;
        fields.insert("authorization", value);
        EXPECT_TRUE(check(guard, fields)) << value;
    }
}

TEST(Guard, RefusalsCarryTheirHeadersOnce) {
    // The 11 is Beast's notation for HTTP/1.1. A 401 has to carry a WWW-Authenticate challenge,
    // while the 403 below must not ask for credentials that would not help.
    auto unauthorized = toolgate::auth::refusal_response({401, toolgate::auth::kTokenRefused}, 11, true);
    EXPECT_EQ(unauthorized.result_int(), 401u);
    EXPECT_EQ(unauthorized[http::field::www_authenticate], "Bearer");
    EXPECT_EQ(unauthorized.body(), "missing or invalid bearer token");
    EXPECT_EQ(unauthorized.count("x-content-type-options"), 1u);
    EXPECT_EQ(unauthorized.count("cache-control"), 1u);
    auto forbidden = toolgate::auth::refusal_response({403, toolgate::auth::kBrowserRefused}, 11, true);
    EXPECT_EQ(forbidden.count(http::field::www_authenticate), 0u);
    EXPECT_EQ(forbidden[http::field::content_type], "text/plain; charset=utf-8");

    toolgate::auth::Response res;
    // Two values are planted so that finish has to replace them both; adding its own would leave a
    // count of 3.
    res.insert("cache-control", "max-age=60");
    res.insert("cache-control", "public");
    toolgate::auth::finish(res);
    EXPECT_EQ(res.count("cache-control"), 1u);
    EXPECT_EQ(res["cache-control"], "no-store");
    EXPECT_EQ(res["x-content-type-options"], "nosniff");
}
