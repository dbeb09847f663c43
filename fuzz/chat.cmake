# The chat record readers, the chat-list and message-page replies and live events as the
# hub reads them, and the message preview.
tevra_fuzz(NAME chat-records SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatRecordsFuzz.cpp LIBS tevra_chat tevra_test_support)
