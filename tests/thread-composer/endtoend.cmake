# The composer bar against the real hub, a real supervisor and the stand-in host (Node):
# type, attach, send; the host receives the message and its files and replies.
tevra_test(NAME tevra_thread_composer_end_to_end_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ComposerEndToEndTest.cpp
    LIBS tevra_thread_composer Qt6::Test
    WIDGETS
    TIMEOUT 120)
target_compile_definitions(tevra_thread_composer_end_to_end_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
if(TARGET tevra_runtime_resources)
    add_dependencies(tevra_thread_composer_end_to_end_tests tevra_runtime_resources)
endif()
