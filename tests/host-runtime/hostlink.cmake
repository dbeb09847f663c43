# The host link, driven over real loopback sockets by a test client acting as the host.
tevra_test(NAME hostlink_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HostLinkTest.cpp ${CMAKE_CURRENT_SOURCE_DIR}/HostLinkLoopTest.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/HostLinkSharedQueueTest.cpp
    LIBS tevra_host_runtime
    TIMEOUT 60)
