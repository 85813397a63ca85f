# The MCP tools: their catalogue (texts, hints, argument names and schemas from the records'
# descriptions) and the functions that run them.
add_library(zeduv_mcp STATIC ${CMAKE_CURRENT_LIST_DIR}/catalogue.cpp)
target_include_directories(zeduv_mcp PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zeduv_mcp PUBLIC toolgate zeduv_lib_settings zeduv_data)

zeduv_test(zeduv_mcp_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/mcp_catalogue_test.cpp LIBS zeduv_mcp)
zeduv_bench(zeduv_mcp_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../bench/mcp_catalogue_bench.cpp LIBS zeduv_mcp)
