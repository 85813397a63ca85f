# The application's settings record, kept apart from the shell so that its tests build and run
# without a display.
add_library(zeduv_lib_settings STATIC ${CMAKE_CURRENT_LIST_DIR}/settings.cpp)
target_include_directories(zeduv_lib_settings PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zeduv_lib_settings PUBLIC zeduv_data_settings)
target_link_libraries(zeduv_lib PUBLIC zeduv_lib_settings)

zeduv_test(zeduv_lib_settings_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/settings_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../../tests/settings_json_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../../tests/settings_descriptions_test.cpp
  LIBS zeduv_lib_settings)
if(TARGET zeduv_lib_settings_test)
  target_include_directories(zeduv_lib_settings_test PRIVATE ${PROJECT_SOURCE_DIR}/libs/zeduv-data/tests)
  target_compile_definitions(zeduv_lib_settings_test PRIVATE
    ZEDUV_SETTINGS_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/../../tests/golden")
endif()
