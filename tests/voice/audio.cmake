# Real sound through the headless session's PulseAudio null devices; skips without them.
# The tests share the one sound server (and one unloads and restores its input).
tevra_test(NAME voice_audio_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceAudioTest.cpp
    LIBS tevra_voice tevra_host_runtime tevra_core
    TIMEOUT 120
    RESOURCE_LOCK audio)
tevra_stand_in_test(voice_audio_tests)
