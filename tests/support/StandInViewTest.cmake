# What view tests share: zbar, which reads back the QR codes the views draw; and what every
# test program driven by the stand-in host needs.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::ZBAR)
    pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET GLOBAL zbar)
endif()

# tevra_stand_in_test(<target>): the build folder the stand-in host is found from, and the
# host's files built before the test.
function(tevra_stand_in_test target)
    target_compile_definitions(${target} PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
    if(TARGET tevra_runtime_resources)
        add_dependencies(${target} tevra_runtime_resources)
    endif()
endfunction()
