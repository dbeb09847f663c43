# The terminal text normaliser over raw program output, and the permission probe's answer.
# Both build from their own sources rather than the whole library: clang 14 cannot compile
# the library's coroutines under the fuzzer's sanitizers ("Cannot represent a difference
# across sections").
set(tevra_settings_dir ${CMAKE_SOURCE_DIR}/TevraMac/settings)
tevra_fuzz(NAME terminal-text
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TerminalTextFuzz.cpp ${tevra_settings_dir}/NativeTerminalText.cpp
    LIBS Qt6::Core)
tevra_fuzz(NAME permission-probe
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PermissionProbeFuzz.cpp ${tevra_settings_dir}/PermissionProbe.cpp
    LIBS Qt6::Core)
foreach(t terminal-text-fuzz terminal-text-replay permission-probe-fuzz permission-probe-replay)
    if(TARGET ${t})
        target_include_directories(${t} PRIVATE ${tevra_settings_dir})
    endif()
endforeach()
