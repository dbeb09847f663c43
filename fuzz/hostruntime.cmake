# The host runtime's readers of what a host sends: the host link's message reader and
# dispatch (over a real loopback connection), the splitter of the host's output into log
# lines, and the terminal scroll-back fed with writes.
tevra_fuzz(NAME hostlink SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostLinkFuzz.cpp LIBS tevra_host_runtime)
tevra_fuzz(NAME hostlog SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostLogFuzz.cpp LIBS tevra_host_runtime)
tevra_fuzz(NAME hostterminal SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostTerminalFuzz.cpp LIBS tevra_host_runtime)
# The host link's JSON writer against QJsonDocument's.
tevra_fuzz(NAME hostjson SOURCES ${CMAKE_CURRENT_LIST_DIR}/HostJsonFuzz.cpp LIBS tevra_host_runtime)
