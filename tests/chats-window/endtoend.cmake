# The chats window's views against the real chat hub, driven by real supervisors running
# the stand-in host (Node).
tevra_test(NAME tevra_chats_window_end_to_end_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatListEndToEndTest.cpp
    LIBS tevra_chats_window Qt6::Test
    WIDGETS
    TIMEOUT 120)
target_compile_definitions(tevra_chats_window_end_to_end_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
if(TARGET tevra_runtime_resources)
    add_dependencies(tevra_chats_window_end_to_end_tests tevra_runtime_resources)
endif()
