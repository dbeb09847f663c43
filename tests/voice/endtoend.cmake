# The recording controller against a real supervisor running the stand-in host (Node).
tevra_test(NAME voice_end_to_end_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceEndToEndTest.cpp
    LIBS tevra_voice tevra_host_runtime tevra_core
    TIMEOUT 90)
target_compile_definitions(voice_end_to_end_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
if(TARGET tevra_runtime_resources)
    add_dependencies(voice_end_to_end_tests tevra_runtime_resources)
endif()
