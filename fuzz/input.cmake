# The tevra-input request line handler over fakes of the desktop: any line in, at most one
# valid JSON reply line out, never a hang.
tevra_fuzz(NAME input-protocol SOURCES ${CMAKE_CURRENT_LIST_DIR}/InputProtocolFuzz.cpp
    LIBS tevra_input_lib tevra_test_support)
