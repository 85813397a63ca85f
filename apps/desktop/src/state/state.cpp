/*
 * Ends the process when a stored type is missing or stored twice, naming it in readable form where
 * demangling works.
 */
#include "state/state.hpp"

#include <cxxabi.h>

#include <cstdlib>

#include <fmt/format.h>

#include "platform/log/fatal.hpp"

namespace zeduv_lib::detail {

std::string type_name(const char* mangled_type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled_type, nullptr, nullptr, &status);
    std::string out = status == 0 && readable ? readable : mangled_type;
    // The demangler allocates with malloc; after a failure the pointer is null, which free
    // accepts.
    std::free(readable);
    return out;
}

void missing_state(const char* mangled_type) {
    platform::log::fatal(fmt::format("state not managed: {}", type_name(mangled_type)));
}

void state_already_managed(const char* mangled_type) {
    platform::log::fatal(fmt::format("state already managed: {}", type_name(mangled_type)));
}

}  // namespace zeduv_lib::detail
