#include "toolgate/dispatch.hpp"

namespace toolgate::detail {

std::string argument_message(std::string message) {
    // The shared reader calls a found null a "unit value"; a tool's client sent JSON null.
    for (std::string_view form : {"invalid type: ", "invalid value: "}) {
        const std::string unit = std::string(form) + "unit value";
        if (message.starts_with(unit)) return std::string(form) + "null" + message.substr(unit.size());
    }
    return message;
}

}  // namespace toolgate::detail
