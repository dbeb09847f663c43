# The launch layout, environment, agent links, output lines and desktop-event routing.
tevra_test(NAME runtime_launch_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RuntimeLaunchTest.cpp
    LIBS tevra_host_runtime
    TIMEOUT 60)

# The supervisor and the fleet driving real stand-in hosts (Node) over real host links.
foreach(pair "runtime_supervisor_tests;RuntimeSupervisorTest.cpp" "host_fleet_tests;HostFleetTest.cpp")
    list(GET pair 0 name)
    list(GET pair 1 source)
    tevra_test(NAME ${name}
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${source}
        LIBS tevra_host_runtime
        TIMEOUT 90)
    add_dependencies(${name} tevra_runtime_resources)
    target_compile_definitions(${name} PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
endforeach()
