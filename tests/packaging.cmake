# The release packaging, checked on the development host: the MSI's tables against their
# expectations, and the signing of every program file with a throw-away certificate and an offline
# timestamp. (The launcher and the MSI under Wine run from tools/run-tests.sh.)
add_test(NAME msi_tables
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/msi_tables.sh
    ${CMAKE_CURRENT_BINARY_DIR}/packaging/msi_tables)
set_tests_properties(msi_tables PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)

add_test(NAME release_signing
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/packaging/signing.sh
    ${CMAKE_CURRENT_BINARY_DIR}/packaging/signing)
set_tests_properties(release_signing PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
