# The shared page blocks: layout, plain text, wrapping, selection and the agent names.
tevra_test(NAME tevra_settings_blocks_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PageBlocksTest.cpp
    LIBS tevra_ui_kit tevra_settings_views Qt6::Test
    WIDGETS)
target_compile_definitions(tevra_settings_blocks_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
