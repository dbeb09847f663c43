# The application model over fake runtimes, and the diagnostics export.
tevra_test(NAME tevra_app_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppModelTest.cpp ${CMAKE_CURRENT_LIST_DIR}/AppModelHostsTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/AppModelAccountTest.cpp ${CMAKE_CURRENT_LIST_DIR}/DiagnosticsExportTest.cpp
            ${CMAKE_CURRENT_LIST_DIR}/FeatureModelsTest.cpp
    LIBS tevra_app Qt6::Test PkgConfig::LIBZIP)
# The model against the real supervisor and the stand-in host (Node).
tevra_test(NAME tevra_app_end_to_end_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppModelEndToEndTest.cpp
    LIBS tevra_app PkgConfig::LIBZIP
    TIMEOUT 120)
target_compile_definitions(tevra_app_end_to_end_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
if(TARGET tevra_runtime_resources)
    add_dependencies(tevra_app_end_to_end_tests tevra_runtime_resources)
endif()
