# The WAV reader, the conversion of device audio, and the transcription reply reader, built
# from their own sources: none of them uses coroutines.
set(tevra_voice_dir ${CMAKE_SOURCE_DIR}/TevraMac/voice)
tevra_fuzz(NAME voice
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceFuzz.cpp ${tevra_voice_dir}/VoiceWavReader.cpp
            ${tevra_voice_dir}/VoiceSampleConverter.cpp ${tevra_voice_dir}/VoiceTranscription.cpp
            ${tevra_voice_dir}/VoiceWav.cpp
    LIBS Qt6::Core)
foreach(t voice-fuzz voice-replay)
    if(TARGET ${t})
        target_include_directories(${t} PRIVATE ${tevra_voice_dir})
    endif()
endforeach()
