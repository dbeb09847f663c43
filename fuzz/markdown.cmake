# Both markdown parsers over arbitrary UTF-8.
tevra_fuzz(NAME markdown SOURCES ${CMAKE_CURRENT_LIST_DIR}/MarkdownFuzz.cpp LIBS tevra_thread)
