# The login screen's rules that need no host: the countdown line, this Mac's name and the
# login code on the clipboard.
tevra_test(NAME tevra_account_views_values_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoginValuesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LoginCodeClipboardTest.cpp
    LIBS tevra_account_views
    WIDGETS)
