# The notification card: its request and answers, the window's lock and the presenter.
add_library(zeduv_notifications STATIC ${CMAKE_CURRENT_LIST_DIR}/notification.cpp)
target_include_directories(zeduv_notifications PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zeduv_notifications PUBLIC platform_async platform_json platform_log fmt::fmt)

zeduv_test(zeduv_notifications_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/notification_card_test.cpp
  LIBS zeduv_notifications)
if(TARGET zeduv_notifications_test)
  target_include_directories(zeduv_notifications_test PRIVATE ${PROJECT_SOURCE_DIR}/libs/zeduv-data/tests)
endif()
