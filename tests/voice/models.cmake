# The voice models without sound: WAV format, samples, meter, languages, transcription
# replies and the recording controller with scripted audio and a fake clock.
tevra_test(NAME voice_model_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceWavTest.cpp ${CMAKE_CURRENT_LIST_DIR}/VoiceSamplesTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/VoiceLanguagesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/VoiceTranscriptionTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/VoiceNoteControllerTest.cpp
    LIBS tevra_voice)
