# The launch layout, environment, agent links, output lines and desktop-event routing.
tevra_test(NAME runtime_launch_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RuntimeLaunchTest.cpp
    LIBS tevra_host_runtime
    TIMEOUT 60)

# The supervisor and the fleet driving real stand-in hosts (Node) over real host links.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/RuntimeSupervisorTest.cpp)
    tevra_test(NAME runtime_supervisor_tests
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RuntimeSupervisorTest.cpp
        LIBS tevra_host_runtime
        TIMEOUT 90)
    add_dependencies(runtime_supervisor_tests tevra_runtime_resources)
    target_compile_definitions(runtime_supervisor_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/HostFleetTest.cpp)
    tevra_test(NAME host_fleet_tests
        SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HostFleetTest.cpp
        LIBS tevra_host_runtime
        TIMEOUT 90)
    add_dependencies(host_fleet_tests tevra_runtime_resources)
    target_compile_definitions(host_fleet_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
endif()
