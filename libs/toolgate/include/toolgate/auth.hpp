// The bearer token: its form, its file, and the guard that every HTTP request passes first.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "toolgate/secure_fs.hpp"

namespace toolgate::auth {

inline constexpr std::size_t kTokenLength = 43;

// 32 random bytes in URL-safe Base64 without padding, or "no system randomness: {}".
std::expected<std::string, secure_fs::IoError> new_token();

// Writes a new token to "token" in `dir` and returns it.
std::expected<std::string, secure_fs::IoError> rotate(const std::filesystem::path& dir);

// The token stored in "token" in `dir` when it is still fit for use (43 URL-safe characters,
// a regular file owned by us with no permission for group or others); otherwise a new one. A
// link there gets a new token (the link is replaced, its target left alone); anything else but
// a regular file is an error, and so is a file that is not UTF-8. The read never blocks.
std::expected<std::string, secure_fs::IoError> load_or_create(const std::filesystem::path& dir);

// Equality whose running time depends only on the lengths.
bool ct_eq(std::string_view a, std::string_view b);

// The current bearer token, shared by the server, the guard layer and the discovery writer.
// Empty until the first start; while it is empty every request is refused.
class Guard {
public:
    std::string token() const {
        std::shared_lock lock(mutex_);
        return token_;
    }
    void set_token(std::string token) {
        std::unique_lock lock(mutex_);
        token_ = std::move(token);
    }
    // Compares `presented` with the token under the read lock.
    bool accepts(std::string_view presented) const;

private:
    mutable std::shared_mutex mutex_;
    std::string token_;
};

inline constexpr std::string_view kBrowserRefused = "browser requests are not allowed";
inline constexpr std::string_view kTokenRefused = "missing or invalid bearer token";

// The guard's refusal of a request, or nothing when it may pass to the router.
struct Refusal {
    unsigned status;        // 403 or 401
    std::string_view body;  // one of the two texts above
};
std::optional<Refusal> check(const Guard& guard, const boost::beast::http::fields& headers);

using Response = boost::beast::http::response<boost::beast::http::string_body>;

// The plain-text answer of a refusal (a 401 carries "www-authenticate: Bearer"), finished.
Response refusal_response(const Refusal& refusal, unsigned version, bool keep_alive);

// Stamps "x-content-type-options: nosniff" and "cache-control: no-store" on a response,
// replacing any value the response already had.
void finish(Response& response);

}  // namespace toolgate::auth
