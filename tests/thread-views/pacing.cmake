# A streamed answer faster than the screen draws: what the thread shows, lays out and reads
# out after chunks in quick turns and at the screen's pace.
tevra_test(NAME tevra_thread_pacing_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ThreadPacingTest.cpp
    LIBS tevra_thread_views Qt6::Test
    WIDGETS)
