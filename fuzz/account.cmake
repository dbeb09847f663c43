# The account records over arbitrary host replies.
tevra_fuzz(NAME account SOURCES ${CMAKE_CURRENT_LIST_DIR}/AccountRecordsFuzz.cpp LIBS tevra_account)
