// libFuzzer target for the text reader: any input must give a value or an error, never a
// crash; whatever reads must write, read back and write again to the same text (unless a
// non-finite float had to be written as null).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/engine.hpp"
#include "sample_types.hpp"

namespace {

namespace pj = platform::json;

template <class T>
void round_trip(std::string_view text) {
    const pj::Node& node = pj::node_of<T>();
    T value{};
    std::string error;
    if (!pj::engine::read_text(node, &value, text, error)) {
        if (error.empty() || error.find(" at line ") == std::string::npos) std::abort();
        return;
    }
    for (bool pretty : {false, true}) {
        std::string written;
        pj::engine::write_text(node, &value, written, pretty);
        T again{};
        if (!pj::engine::read_text(node, &again, written, error)) {
            // A float too large for its type reads as infinity, which is written as null and
            // cannot read back into a required float: the one loss the number forms allow.
            if (written.find("null") != std::string::npos) return;
            std::abort();
        }
        std::string rewritten;
        pj::engine::write_text(node, &again, rewritten, pretty);
        if (rewritten != written) std::abort();
    }
    nlohmann::json v = pj::engine::write_value(node, &value);
    T from_value{};
    if (!pj::engine::read_value(node, &from_value, v, error)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip<sample::Settings>(text);
    round_trip<sample::Ints>(text);
    round_trip<sample::AutoPause>(text);
    nlohmann::json any;
    std::string error;
    if (pj::engine::parse(text, any, error)) {
        std::string written;
        pj::engine::dump(any, written, false);
        nlohmann::json again;
        if (!pj::engine::parse(written, again, error)) std::abort();
    }
    return 0;
}
