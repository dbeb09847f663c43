# The hub's creating, renaming and deleting of chats against a host that answers when told.
tevra_test(NAME tevra_chat_ops_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatHubChatOpsTest.cpp
    LIBS tevra_chat)
