# The pasted sign-in code in the application model, over a fake runtime.
tevra_test(NAME tevra_settings_pages_signin_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SignInCodeTest.cpp
    LIBS tevra_app Qt6::Test)
