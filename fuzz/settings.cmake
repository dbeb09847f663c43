# The terminal text normaliser over raw program output, and the permission probe's answer.
tevra_fuzz(NAME terminal-text SOURCES ${CMAKE_CURRENT_LIST_DIR}/TerminalTextFuzz.cpp LIBS tevra_settings)
tevra_fuzz(NAME permission-probe SOURCES ${CMAKE_CURRENT_LIST_DIR}/PermissionProbeFuzz.cpp LIBS tevra_settings)
