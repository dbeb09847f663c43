# Picture previews: sizes, orientation, the cache key, and files that are no pictures.
tevra_test(NAME tevra_attachment_thumbnail_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AttachmentThumbnailsTest.cpp
    LIBS tevra_controls_views Qt6::Test
    WIDGETS)
