# The chat hub: records, thread merging, connections, folder paths, and the hub itself.
tevra_test(NAME tevra_chat_model_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatRecordsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ChatThreadTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ChatConnectionTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ChatSchedulingTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PasteFolderTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/PastedImagesTest.cpp
    LIBS tevra_chat)
tevra_test(NAME tevra_chat_hub_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatHubTest.cpp
    LIBS tevra_chat Qt6::Test)
# The hub against the real supervisor and the stand-in host (Node).
tevra_test(NAME tevra_chat_end_to_end_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatHubEndToEndTest.cpp
    LIBS tevra_phones tevra_chat
    TIMEOUT 90)
tevra_stand_in_test(tevra_chat_end_to_end_tests)
# The hub's phones and chat controls against fake hosts and a fake clock.
tevra_test(NAME tevra_chat_phones_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatHubPhonesTest.cpp
    LIBS tevra_phones tevra_chat)
# Phones across two real supervisors running the stand-in host.
tevra_test(NAME tevra_chat_phones_end_to_end_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChatHubPhonesEndToEndTest.cpp
    LIBS tevra_phones tevra_chat
    TIMEOUT 90)
tevra_stand_in_test(tevra_chat_phones_end_to_end_tests)
