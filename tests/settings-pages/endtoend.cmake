# The Agents and Terminals pages against the real supervisor and the stand-in host (Node).
tevra_test(NAME tevra_settings_pages_end_to_end_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PagesEndToEndTest.cpp
    LIBS tevra_settings_pages Qt6::Test
    WIDGETS
    TIMEOUT 180)
target_compile_definitions(tevra_settings_pages_end_to_end_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
if(TARGET tevra_runtime_resources)
    add_dependencies(tevra_settings_pages_end_to_end_tests tevra_runtime_resources)
endif()
