# The live desktop services (pasteboard, opening, Trash) on the offscreen platform.
tevra_test(NAME gui_desktop_services_tests
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/GuiDesktopServicesTest.cpp
    LIBS tevra_platform_gui
    WIDGETS)
