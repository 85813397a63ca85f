# Display information: the sizes visualizations are rendered at on each monitor.
add_library(zeduv_display_info STATIC ${CMAKE_CURRENT_LIST_DIR}/display_info.cpp)
target_include_directories(zeduv_display_info PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zeduv_display_info PUBLIC platform_json)

zeduv_test(zeduv_display_info_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/display_info_test.cpp
  LIBS zeduv_display_info)
