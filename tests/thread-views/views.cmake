# The markdown views, message rows, file changes and next steps, drawn offscreen.
tevra_test(NAME tevra_thread_view_parts_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/MarkdownViewsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MessageRowTest.cpp
    LIBS tevra_thread_views Qt6::Test
    WIDGETS)
