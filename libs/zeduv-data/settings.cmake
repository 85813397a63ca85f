# The settings module of the data library: the section records, their validation and the
# helpers that read and write "settings.json".
add_library(zeduv_data_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/src/settings/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/settings/validation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/settings/file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/settings/pattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/settings/reminders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/settings/visuals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/settings/shortcuts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/settings/streaks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/settings/haptics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/data/stats/streak_criteria.cpp)
target_include_directories(zeduv_data_settings PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(zeduv_data_settings PUBLIC platform_json platform_sqlite platform_log platform_fs fmt::fmt)

zeduv_test(zeduv_data_settings_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/settings_validation_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/settings_file_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/settings_json_sections_test.cpp
  LIBS zeduv_data_settings)
