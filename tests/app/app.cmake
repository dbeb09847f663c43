# The application model over fake runtimes, and the diagnostics export.
tevra_test(NAME tevra_app_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppModelTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AppModelHostsTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/AppModelAccountTest.cpp ${CMAKE_CURRENT_LIST_DIR}/DiagnosticsExportTest.cpp
    LIBS tevra_app Qt6::Test PkgConfig::LIBZIP)
target_include_directories(tevra_app_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../account)
