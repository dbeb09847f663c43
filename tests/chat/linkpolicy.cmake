tevra_test(NAME chat_link_policy_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatLinkPolicyTest.cpp
    LIBS tevra_chat)
