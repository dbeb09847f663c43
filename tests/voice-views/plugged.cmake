# The voice views in the composer bar and in a message row, against the real hub and a
# fake host, through the makers those views are given.
tevra_test(NAME voice_views_plugged_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/VoiceViewsPluggedTest.cpp
    LIBS tevra_voice_views Qt6::Test
    WIDGETS)
target_compile_definitions(voice_views_plugged_tests PRIVATE TEVRA_GRAB_DIR="${CMAKE_CURRENT_BINARY_DIR}/grabs")
