# The runtime notices and the settings window against the application model over runtimes
# the tests drive.
tevra_test(NAME tevra_settings_views_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RuntimeNoticeTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/SettingsWindowTest.cpp
    LIBS tevra_settings_views Qt6::Test
    WIDGETS)
target_compile_definitions(tevra_settings_views_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
