# What the account and phone view tests share: zbar, which reads back the QR codes the views
# draw, and the setup of a test program driven by the stand-in host.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::ZBAR)
    pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET GLOBAL zbar)
endif()

# tevra_stand_in_view_test(<target>): the stand-in host's test helpers on the include path,
# the build folder the host is found from, and the host's files built before the test.
function(tevra_stand_in_view_test target)
    target_include_directories(${target} PRIVATE
        ${CMAKE_SOURCE_DIR}/tests/chats-window ${CMAKE_SOURCE_DIR}/tests/host-runtime)
    target_compile_definitions(${target} PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
    if(TARGET tevra_runtime_resources)
        add_dependencies(${target} tevra_runtime_resources)
    endif()
endfunction()
