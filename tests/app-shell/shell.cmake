# The shell's parts: the tray status and its feed, the delegate's launch and commands over
# runtimes the tests drive, and the one-copy lock.
tevra_test(NAME tevra_app_shell_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MenuBarStatusTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AppDelegateTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/SingleInstanceTest.cpp ${CMAKE_CURRENT_LIST_DIR}/SleepWatcherTest.cpp
    LIBS tevra_app_shell Qt6::Test
    WIDGETS)
target_compile_definitions(tevra_app_shell_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
