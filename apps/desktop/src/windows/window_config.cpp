#include "windows/window_config.hpp"

namespace zeduv_lib::windows {

platform::shell::WindowConfig window_config(AppWindow window) {
    const WindowRow& r = row(window);
    const auto size = [](Size s) { return platform::shell::Size{s.width, s.height}; };
    platform::shell::WindowConfig out{
        .label = std::string(r.label), .title = std::string(r.spec.title), .size = size(r.spec.size)};
    if (r.spec.min_size) out.min_size = size(*r.spec.min_size);
    if (r.spec.max_size) out.max_size = size(*r.spec.max_size);
    out.resizable = r.spec.resizable;
    out.always_on_top = r.spec.always_on_top;
    out.focusable = r.spec.focusable;
    out.release_after = r.spec.release_after;
    out.url = "index.html";
    out.transparent = r.spec.page_frame;
    out.decorations = !r.spec.page_frame;
    return out;
}

}  // namespace zeduv_lib::windows
