# Warnings are errors in our own code only.
option(TEVRA_WERROR "Treat warnings in our own code as errors" ON)
function(tevra_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
    # GCC 12 at -O3 reports uninitialised reads inside std::variant and QString copies that
    # its own inlining made up (false positives); -O2 builds keep the warning.
    target_compile_options(${target} PRIVATE
        $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release>>:-Wno-maybe-uninitialized>)
    if(TEVRA_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# tevra_library(NAME <target> [SOURCES files...] [GLOB] LIBS libs...)
# With GLOB, every .cpp/.h of the current folder not claimed by EXCLUDE is a source.
function(tevra_library)
    cmake_parse_arguments(T "GLOB" "NAME" "SOURCES;EXCLUDE;LIBS" ${ARGN})
    set(srcs ${T_SOURCES})
    if(T_GLOB)
        file(GLOB globbed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
        foreach(ex ${T_EXCLUDE})
            list(REMOVE_ITEM globbed ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
        endforeach()
        list(APPEND srcs ${globbed})
    endif()
    # The application's folders take part in the layer check (TevraLayers.cmake).
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/TevraMac ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT folder MATCHES "^\\.\\.")
        tevra_layers_record(${T_NAME} ${folder})
    endif()
    set(cpps ${srcs})
    list(FILTER cpps INCLUDE REGEX "\\.cpp$")
    if(NOT cpps)
        # Headers only (or nothing yet): an interface target keeps dependants building.
        add_library(${T_NAME} INTERFACE)
        target_include_directories(${T_NAME} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
        target_link_libraries(${T_NAME} INTERFACE ${T_LIBS})
        return()
    endif()
    add_library(${T_NAME} STATIC ${srcs})
    target_include_directories(${T_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${T_NAME} PUBLIC ${T_LIBS})
    tevra_warnings(${T_NAME})
endfunction()

# tevra_test(NAME <exe> SOURCES files... LIBS libs... [WIDGETS] [SERIAL] [TIMEOUT s] [LABELS ...]
#            [ENVIRONMENT ...] [RESOURCE_LOCK names...])
# SERIAL runs each case with no other test beside it: for cases that measure wall-clock budgets.
# RESOURCE_LOCK keeps CTest from running two tests that share a resource at once, e.g.
# "x-display" for tests that put real windows on the one X display of the session.
# One GoogleTest executable; each test case becomes its own CTest test. The main
# makes a QCoreApplication, or a QApplication with WIDGETS.
function(tevra_test)
    cmake_parse_arguments(T "WIDGETS;SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT;RESOURCE_LOCK" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_WIDGETS)
        set(main tevra_widget_test_main)
    else()
        set(main tevra_test_main)
    endif()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock ${main})
    tevra_warnings(${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set(env "QT_QPA_PLATFORM=offscreen" "TEVRA_BUILD_DIR=${CMAKE_BINARY_DIR}" "TEVRA_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENVIRONMENT})
    set(props TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
    if(T_LABELS)
        list(APPEND props LABELS "${T_LABELS}")
    endif()
    if(T_RESOURCE_LOCK)
        list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
    if(T_SERIAL)
        list(APPEND props RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
