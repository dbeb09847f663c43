# The microphone button pressed with the real capture through the headless session's
# PulseAudio devices, the stand-in host transcribing, and the note played back from its
# bubble. Skips without a sound server; shares the one input with the voice audio tests.
tevra_test(NAME voice_views_audio_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceViewsAudioTest.cpp
    LIBS tevra_voice_views tevra_host_runtime tevra_core Qt6::Test
    WIDGETS
    TIMEOUT 120
    RESOURCE_LOCK audio)
target_compile_definitions(voice_views_audio_tests PRIVATE TEVRA_GRAB_DIR="${CMAKE_CURRENT_BINARY_DIR}/grabs")
tevra_stand_in_test(voice_views_audio_tests)
