# The MCP tools are built into the command table's library with the rest of the folder.
target_link_libraries(zeduv_ipc PUBLIC toolgate)

zeduv_test(zeduv_mcp_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../tests/mcp_catalogue_test.cpp LIBS zeduv_ipc)
zeduv_bench(zeduv_mcp_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/../../bench/mcp_catalogue_bench.cpp LIBS zeduv_ipc)
