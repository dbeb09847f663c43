# Composer files: file kinds, pasted pictures and what a paste or drop carries.
tevra_test(NAME composer_model_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AttachmentFilesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PastedImagesTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/PasteboardAttachmentsTest.cpp
    LIBS tevra_controls Qt6::Gui)
