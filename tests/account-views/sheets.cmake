# The logout and connect-computer sheets; the join runs against the stand-in host.
tevra_test(NAME tevra_account_sheets_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AccountSheetsTest.cpp
    LIBS tevra_account_views Qt6::Test
    WIDGETS
    TIMEOUT 120)
target_include_directories(tevra_account_sheets_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/../chats-window ${CMAKE_CURRENT_LIST_DIR}/../host-runtime)
target_compile_definitions(tevra_account_sheets_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
if(TARGET tevra_runtime_resources)
    add_dependencies(tevra_account_sheets_tests tevra_runtime_resources)
endif()
