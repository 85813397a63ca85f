# The tray icon and its menu. The indicator library is opened at run time; the two tray images
# are installed beside the executable.
pkg_check_modules(ZEDUV_TRAY_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
add_library(zeduv_tray STATIC
  ${CMAKE_CURRENT_LIST_DIR}/controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/indicator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray.cpp)
target_include_directories(zeduv_tray PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zeduv_tray PUBLIC platform_shell platform_log fmt::fmt PRIVATE PkgConfig::ZEDUV_TRAY_GTK ${CMAKE_DL_LIBS})

set(zeduv_tray_images tray_icon_osx.png tray_icon_paused_osx.png)
set(zeduv_tray_images_out "")
foreach(image IN LISTS zeduv_tray_images)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${image}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_LIST_DIR}/../../resources/${image} ${CMAKE_BINARY_DIR}/${image}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../../resources/${image}
    VERBATIM)
  list(APPEND zeduv_tray_images_out ${CMAKE_BINARY_DIR}/${image})
endforeach()
add_custom_target(zeduv_tray_images ALL DEPENDS ${zeduv_tray_images_out})

zeduv_test(zeduv_tray_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/tray_menu_test.cpp
  LIBS zeduv_tray)
if(TARGET zeduv_tray_test)
  target_include_directories(zeduv_tray_test PRIVATE ${PROJECT_SOURCE_DIR}/libs/zeduv-data/tests)
endif()

# Test builds: a stand-in panel on the session bus that takes the tray icon's registration, reads
# its menu and clicks its items.
if(ZEDUV_TEST_HOOKS)
  pkg_check_modules(ZEDUV_FAKE_WATCHER REQUIRED IMPORTED_TARGET dbus-1)
  add_executable(fake_watcher ${CMAKE_CURRENT_LIST_DIR}/../../tests/system/fake_watcher.cpp)
  target_link_libraries(fake_watcher PRIVATE PkgConfig::ZEDUV_FAKE_WATCHER)
  set_target_properties(fake_watcher PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
