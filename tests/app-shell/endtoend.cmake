# The real executable: the probe switch, and under the headless session a window whose
# controls an AT-SPI client (tevra-input) finds, a stand-in host started for the default
# folder, and a second start that hands over to the first.
tevra_test(NAME tevra_app_shell_end_to_end_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ExecutableEndToEndTest.cpp
    LIBS Qt6::Core
    TIMEOUT 180
    RESOURCE_LOCK x-display)
target_compile_definitions(tevra_app_shell_end_to_end_tests PRIVATE
    TEVRA_EXE="$<TARGET_FILE:tevra>" TEVRA_INPUT_EXE="$<TARGET_FILE:tevra-input>"
    TEVRA_CMAKE="${CMAKE_COMMAND}" TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(tevra_app_shell_end_to_end_tests tevra tevra-input)
