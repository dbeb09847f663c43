# Markdown blocks grown chunk by chunk, laid out and drawn against ones built whole.
tevra_test(NAME tevra_thread_view_growing_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/GrowingBlocksTest.cpp ${CMAKE_CURRENT_LIST_DIR}/BlockStackTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/GrowingSelectionTest.cpp
    LIBS tevra_thread_views Qt6::Test
    WIDGETS)
