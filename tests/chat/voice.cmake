# The hub's share of voice notes: transcripts into drafts.
tevra_test(NAME tevra_chat_voice_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatHubVoiceTest.cpp
    LIBS tevra_chat)
