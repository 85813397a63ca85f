#include "platform/webkit/loader.hpp"

#include "platform/gobject/gobject.hpp"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <string>

namespace {

bool library_mapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libwebkit2gtk-4.1") != std::string::npos) return true;
    return false;
}

// One test: the library can be opened only once per process.
TEST(WebKitLoader, OpensTheLibraryOnTheFirstCallWithTheCallersArguments) {
    // Nothing of WebKit is in the process until a function is called.
    EXPECT_FALSE(platform::webkit::loaded());
    EXPECT_FALSE(library_mapped());

    // The first call goes through the slow path with five arguments, which must arrive intact.
    WebKitUserScript* script = webkit_user_script_new("document.title = 'x';", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    ASSERT_NE(script, nullptr);
    webkit_user_script_unref(script);
    EXPECT_TRUE(platform::webkit::loaded());
    EXPECT_TRUE(library_mapped());

    // Later calls go straight through; `load` keeps answering its first result.
    const auto manager = platform::gobject::Ref<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    ASSERT_TRUE(WEBKIT_IS_USER_CONTENT_MANAGER(manager.get()));
    EXPECT_TRUE(platform::webkit::load().has_value());
}

}  // namespace
