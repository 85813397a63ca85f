#pragma once
// An environment variable changed for one test: set (or removed) on construction, its earlier
// value (or its absence) restored on destruction, so a failing test leaves the process as it was.

#include <stdlib.h>

#include <optional>
#include <string>

namespace zeduv_test {

class ScopedEnv {
public:
    // Sets `name` to `value`, or removes it when `value` is empty (std::nullopt).
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = ::getenv(name_.c_str())) old_ = old;
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::optional<std::string>& value) const {
        if (value) ::setenv(name_.c_str(), value->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace zeduv_test
