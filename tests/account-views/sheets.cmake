# The logout and connect-computer sheets; the join runs against the stand-in host.
tevra_test(NAME tevra_account_sheets_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AccountSheetsTest.cpp
    LIBS tevra_account_views Qt6::Test
    WIDGETS
    TIMEOUT 120)
tevra_stand_in_test(tevra_account_sheets_tests)
