# The hub's composer: sending, retries, attachments and pasted pictures, against a fake host.
tevra_test(NAME tevra_chat_sending_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatHubSendingTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ChatHubAttachmentsTest.cpp
    LIBS tevra_chat Qt6::Test)
