# Each settings page over the real models, the hosts' events raised on fake runtimes; it
# saves a picture of each main state in grabs/ and checks them for layout faults.
tevra_test(NAME tevra_settings_pages_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PermissionsPageTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AgentsPageTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/TerminalsPageTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AccountPageTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ConnectionsPageTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AdvancedAboutPageTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/SettingsWindowPagesTest.cpp
    LIBS tevra_settings_pages Qt6::Test PkgConfig::LIBZIP
    WIDGETS
    TIMEOUT 180)
target_compile_definitions(tevra_settings_pages_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
