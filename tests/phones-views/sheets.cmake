# The link-a-phone and phones sheets and the relay card against the real application model
# and chat hub, driven by the stand-in host: a phone linked by QR, listed, and revoked.
tevra_test(NAME tevra_phone_sheets_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PhoneSheetsTest.cpp
    LIBS tevra_phones_views tevra_account_views tevra_app_shell PkgConfig::ZBAR Qt6::Test
    WIDGETS
    TIMEOUT 180)
tevra_stand_in_test(tevra_phone_sheets_tests)
