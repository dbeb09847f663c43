# The composer's views on real widgets, offscreen, against the real hub and a fake host:
# the text field, the pills and their strip, the attachment strip, paste and drop, and the
# bar. Pictures of them are saved in grabs/.
tevra_test(NAME tevra_thread_composer_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ComposerTextViewTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ControlPillTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ChatControlsStripTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PasteboardAttachmentsTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ComposerBarTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ComposerDetailTest.cpp
    LIBS tevra_thread_composer Qt6::Test
    WIDGETS)
target_compile_definitions(tevra_thread_composer_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
