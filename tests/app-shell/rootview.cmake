# The root view (the login screen or the chats page as the account says) and the views as
# the shell puts them together, against the application model over runtimes the tests drive.
tevra_test(NAME tevra_root_view_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RootViewTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ShellPartsTest.cpp
    LIBS tevra_app_shell Qt6::Test
    WIDGETS)
target_include_directories(tevra_root_view_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../app
    ${CMAKE_CURRENT_LIST_DIR}/../account ${CMAKE_CURRENT_LIST_DIR}/../chats-window)
