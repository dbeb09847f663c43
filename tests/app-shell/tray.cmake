# The tray item on a real X display with a tray host (trayer): closing the window keeps
# Tevra running in the tray.
tevra_test(NAME tevra_app_shell_tray_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TrayTest.cpp
    LIBS tevra_app_shell Qt6::Test
    WIDGETS
    TIMEOUT 120
    RESOURCE_LOCK x-display)
