# tevra_fuzz(NAME <name> SOURCES files... LIBS libs...)
# A libFuzzer target whose seed corpus is fuzz/corpus/<name>/. In a fuzz build (TEVRA_FUZZ,
# clang) it becomes <name>-fuzz with libFuzzer, ASan and UBSan. In a normal build it becomes
# <name>-replay, a test that runs every seed and every fuzz/regressions/<name>/ input once,
# so inputs that once found a fault keep being tried.
if(TEVRA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TEVRA_FUZZ needs clang (CC=clang CXX=clang++)")
    endif()
    # Every library is instrumented for coverage and the sanitizers; only the fuzz targets
    # link libFuzzer's main. UBSan's function check is off: with fuzzing coverage clang 14
    # cannot emit coroutines under it ("Cannot represent a difference across sections").
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_custom_target(fuzz_all)
endif()

function(tevra_fuzz)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
    if(TEVRA_FUZZ)
        add_executable(${T_NAME}-fuzz ${T_SOURCES})
        target_link_options(${T_NAME}-fuzz PRIVATE -fsanitize=fuzzer)
        target_link_libraries(${T_NAME}-fuzz PRIVATE ${T_LIBS})
        tevra_warnings(${T_NAME}-fuzz)
        add_dependencies(fuzz_all ${T_NAME}-fuzz)
    else()
        add_executable(${T_NAME}-replay ${T_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/support/FuzzReplayMain.cpp)
        target_link_libraries(${T_NAME}-replay PRIVATE ${T_LIBS})
        tevra_warnings(${T_NAME}-replay)
        add_test(NAME fuzz-replay.${T_NAME}
            COMMAND ${T_NAME}-replay ${CMAKE_SOURCE_DIR}/fuzz/corpus/${T_NAME}
                    ${CMAKE_SOURCE_DIR}/fuzz/regressions/${T_NAME})
        set_tests_properties(fuzz-replay.${T_NAME} PROPERTIES TIMEOUT 300
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endfunction()
