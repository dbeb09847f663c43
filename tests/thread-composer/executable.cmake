# The real executable under the headless session: a chat made from the compose menu, the
# composer filled and its Send button pressed through AT-SPI (tevra-input), and the
# stand-in host's reply kept in its store.
tevra_test(NAME tevra_thread_composer_executable_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ComposerExecutableTest.cpp
    LIBS Qt6::Core
    TIMEOUT 180
    RESOURCE_LOCK x-display)
target_compile_definitions(tevra_thread_composer_executable_tests PRIVATE
    TEVRA_EXE="$<TARGET_FILE:tevra>" TEVRA_INPUT_EXE="$<TARGET_FILE:tevra-input>")
add_dependencies(tevra_thread_composer_executable_tests tevra tevra-input)
