# The login screen against the real application and account models, driven by the stand-in
# host: each account state, the QR code read back from the screen, copy, expiry and renewal,
# the linking and the failed host. It saves a picture of each state in grabs/.
tevra_test(NAME tevra_login_view_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoginViewTest.cpp
    LIBS tevra_account_views PkgConfig::ZBAR Qt6::Test
    WIDGETS
    TIMEOUT 180)
tevra_stand_in_test(tevra_login_view_tests)
