# The chats page against the real application model, driven by the stand-in host; it saves
# a picture of each main state in grabs/ and checks them for layout faults.
tevra_test(NAME tevra_chats_page_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatsPageTest.cpp
    LIBS tevra_app_shell Qt6::Test
    WIDGETS
    TIMEOUT 180)
target_compile_definitions(tevra_chats_page_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
if(TARGET tevra_runtime_resources)
    add_dependencies(tevra_chats_page_tests tevra_runtime_resources)
endif()
