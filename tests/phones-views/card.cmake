# The pairing card over given values: the QR code read back, the copy buttons and the
# regenerate button's states.
tevra_test(NAME tevra_pairing_card_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PairingCardTest.cpp
    LIBS tevra_phones_views PkgConfig::ZBAR
    WIDGETS)
target_compile_definitions(tevra_pairing_card_tests PRIVATE TEVRA_TEST_BUILD_DIR="${CMAKE_BINARY_DIR}")
