# The thread (a virtualised list and its reading position) and the chat detail with its
# header, against a chat hub fed by a fake host; saves pictures in grabs/.
tevra_test(NAME tevra_thread_view_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatThreadViewTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ChatDetailViewTest.cpp
    LIBS tevra_thread_views Qt6::Test
    WIDGETS)
