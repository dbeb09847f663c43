# The chat detail in the chats page against the real application model, driven by the
# stand-in host (Node) through the real supervisor.
tevra_test(NAME tevra_thread_view_end_to_end_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ThreadEndToEndTest.cpp
    LIBS tevra_app_shell Qt6::Test
    WIDGETS
    TIMEOUT 120)
target_compile_definitions(tevra_thread_view_end_to_end_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
if(TARGET tevra_runtime_resources)
    add_dependencies(tevra_thread_view_end_to_end_tests tevra_runtime_resources)
endif()
