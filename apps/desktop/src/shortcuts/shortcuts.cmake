# The user's shortcuts: the external `shortcuts` tool, run without a shell and waited for on the
# main loop.
pkg_check_modules(ZEDUV_GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_library(zeduv_shortcuts STATIC ${CMAKE_CURRENT_LIST_DIR}/tool.cpp ${CMAKE_CURRENT_LIST_DIR}/shortcuts.cpp)
target_include_directories(zeduv_shortcuts PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zeduv_shortcuts PUBLIC zeduv_lib_settings platform_json platform_log fmt::fmt
  PRIVATE PkgConfig::ZEDUV_GIO)

zeduv_test(zeduv_shortcuts_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/shortcuts_test.cpp
  LIBS zeduv_shortcuts PkgConfig::ZEDUV_GIO)
if(TARGET zeduv_shortcuts_test)
  target_include_directories(zeduv_shortcuts_test PRIVATE ${PROJECT_SOURCE_DIR}/libs/zeduv-data/tests)
endif()
