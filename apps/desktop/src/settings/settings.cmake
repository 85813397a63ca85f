# The application's settings: the record, its life around "settings.json" and the live copy, the
# data layer's view and the side effects of a saved change that need no display. Kept apart from
# the shell so that their tests build and run without one.
add_library(zeduv_lib_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/autostart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mcp_switch.cpp)
target_include_directories(zeduv_lib_settings PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zeduv_lib_settings PUBLIC zeduv_data_settings platform_async platform_log fmt::fmt)
target_link_libraries(zeduv_lib PUBLIC zeduv_lib_settings)

# The parts that reach the shell: the host over the state store, the commands and the theme
# (GTK's dark preference, the desktop's colour scheme over the session bus). They belong with the
# command table, whose settings commands call them.
pkg_check_modules(ZEDUV_THEME REQUIRED IMPORTED_TARGET gtk+-3.0 dbus-1)
target_sources(zeduv_ipc PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/app_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/theme.cpp)
target_link_libraries(zeduv_ipc PRIVATE PkgConfig::ZEDUV_THEME)

zeduv_test(zeduv_lib_settings_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/settings_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../../tests/settings_json_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../../tests/settings_descriptions_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../../tests/settings_store_test.cpp
  LIBS zeduv_lib_settings)
if(TARGET zeduv_lib_settings_test)
  target_include_directories(zeduv_lib_settings_test PRIVATE ${PROJECT_SOURCE_DIR}/libs/zeduv-data/tests)
  target_compile_definitions(zeduv_lib_settings_test PRIVATE
    ZEDUV_SETTINGS_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/../../tests/golden")
endif()

# Test builds: a stand-in desktop portal that serves the colour scheme to the system tests.
if(ZEDUV_TEST_HOOKS)
  pkg_check_modules(ZEDUV_FAKE_PORTAL REQUIRED IMPORTED_TARGET dbus-1)
  add_executable(fake_portal ${CMAKE_CURRENT_LIST_DIR}/../../tests/system/fake_portal.cpp)
  target_link_libraries(fake_portal PRIVATE PkgConfig::ZEDUV_FAKE_PORTAL)
  set_target_properties(fake_portal PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
