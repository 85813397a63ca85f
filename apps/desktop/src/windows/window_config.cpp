/*
 * Translates a window table row into the shell's own configuration type, copying its text into
 * owned strings.
 */
#include "windows/window_config.hpp"

namespace zeduv_lib::windows {

platform::shell::WindowConfig window_config(AppWindow window) {
    const WindowRow& r = row(window);
    const auto size = [](Size s) { return platform::shell::Size{s.width, s.height}; };
    platform::shell::WindowConfig out{
        .label = std::string(r.label), .title = std::string(r.traits.title), .size = size(r.traits.size)};
    // A row without a limit leaves the shell's default in place.
    if (r.traits.min_size) out.min_size = size(*r.traits.min_size);
    if (r.traits.max_size) out.max_size = size(*r.traits.max_size);
    out.resizable = r.traits.resizable;
    out.always_on_top = r.traits.always_on_top;
    out.focusable = r.traits.focusable;
    out.release_after = r.traits.release_after;
    // Every window loads the same page, which tells them apart by label.
    out.url = "index.html";
    // One flag drives both: a page that draws its own frame gets a transparent window without
    // system decorations.
    out.transparent = r.traits.page_frame;
    out.decorations = !r.traits.page_frame;
    return out;
}

}  // namespace zeduv_lib::windows
