# The chats window's values and drawing without a host: filters, sheets, texts, rows and
# the list model's change signals.
tevra_test(NAME tevra_chats_window_value_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatsWindowValuesTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ChatRowViewTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ConnectionHeaderViewTest.cpp ${CMAKE_CURRENT_LIST_DIR}/MainMenuButtonTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ChatListMinuteTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ChatListLiveTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ChatListViewTest.cpp
    LIBS tevra_chats_window Qt6::Test
    WIDGETS)
