# The file actions (open rule, Save As, Copy), path resolution and the attachment views.
tevra_test(NAME tevra_attachment_view_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AttachmentFileActionsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AttachmentViewsTest.cpp
    LIBS tevra_controls_views Qt6::Test
    WIDGETS)
