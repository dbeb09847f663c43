# The voice views against the real controller with a scripted capture, a fake permission
# and a hand-moved clock; the grabs go to grabs/ beside the test program.
tevra_test(NAME voice_views_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceNoteViewsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/VoiceRecordingViewsTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/VoiceMicButtonTest.cpp ${CMAKE_CURRENT_LIST_DIR}/VoiceHintLineTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/VoiceSettingsViewTest.cpp
    LIBS tevra_voice_views Qt6::Test
    WIDGETS)
target_compile_definitions(voice_views_tests PRIVATE TEVRA_GRAB_DIR="${CMAKE_CURRENT_BINARY_DIR}/grabs")
