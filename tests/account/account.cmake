# The account records, the remote workspace runtime and the account model.
tevra_test(NAME tevra_account_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AccountRecordsTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/RemoteWorkspaceRuntimeTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/AccountModelTest.cpp
    LIBS tevra_account)
# The account model and a remote workspace against the real supervisor and the stand-in host.
tevra_test(NAME tevra_account_end_to_end_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AccountEndToEndTest.cpp
    LIBS tevra_account tevra_phones
    TIMEOUT 120)
tevra_stand_in_test(tevra_account_end_to_end_tests)
