# The recording controller against a real supervisor running the stand-in host (Node).
tevra_test(NAME voice_end_to_end_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceEndToEndTest.cpp
    LIBS tevra_voice tevra_host_runtime tevra_core
    TIMEOUT 90)
tevra_stand_in_test(voice_end_to_end_tests)
