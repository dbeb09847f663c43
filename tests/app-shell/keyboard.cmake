# The real executable under the headless session with a window manager, driven as a screen
# reader user drives it: the compose menu's items over AT-SPI, a reply read from the thread's
# accessible tree, real arrow keys in the chat list, Settings opened with Ctrl+, and closed
# with Escape, and a relay set through the editable-text interface reaching the host.
tevra_test(NAME tevra_app_shell_keyboard_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeyboardScreenReaderTest.cpp
    LIBS Qt6::Core
    TIMEOUT 240
    RESOURCE_LOCK x-display)
target_include_directories(tevra_app_shell_keyboard_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../tevra-input)
target_compile_definitions(tevra_app_shell_keyboard_tests PRIVATE
    TEVRA_EXE="$<TARGET_FILE:tevra>" TEVRA_INPUT_EXE="$<TARGET_FILE:tevra-input>"
    TEVRA_ATSPI_PROBE="${CMAKE_CURRENT_LIST_DIR}/atspi_probe.py")
add_dependencies(tevra_app_shell_keyboard_tests tevra tevra-input)
