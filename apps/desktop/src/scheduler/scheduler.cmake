# The reminder scheduler over the metrona engine: due handling with its gates, rescheduling and
# pauses. Needs no display; it reaches the rest of the program through its host.
add_library(zeduv_scheduler STATIC
  ${CMAKE_CURRENT_LIST_DIR}/records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reminder_scheduler.cpp)
target_include_directories(zeduv_scheduler PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zeduv_scheduler PUBLIC metrona zeduv_lib_settings platform_json platform_log fmt::fmt)

zeduv_test(zeduv_scheduler_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/reminder_scheduler_test.cpp
  LIBS zeduv_scheduler)
if(TARGET zeduv_scheduler_test)
  target_include_directories(zeduv_scheduler_test PRIVATE ${PROJECT_SOURCE_DIR}/libs/zeduv-data/tests)
endif()
