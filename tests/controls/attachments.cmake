# Composer attachments: file kinds, standardized paths and pasted pictures on disk.
tevra_test(NAME tevra_controls_attachment_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AttachmentFilesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PastedImagesTest.cpp
    LIBS tevra_controls)
