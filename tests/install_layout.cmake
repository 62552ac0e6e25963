# The installed tree and the release guard, checked on the development host:
# - `cmake --install` puts the program at the root and the four payload files beside it;
# - a release configuration and `cpack` both refuse a payload with development stand-ins.
string(REPLACE ";" "|" orvak_payload_files_arg "${ORVAK_PAYLOAD_FILES}")
add_test(NAME install_layout
  COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR}
    -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install_layout/prefix
    -DEXECUTABLE=$<TARGET_FILE_NAME:OrvakProxySetup>
    -DPAYLOAD_DIR=${ORVAK_PAYLOAD_RELATIVE_DIR}
    -DPAYLOAD_FILES=${orvak_payload_files_arg}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/install_layout/check_layout.cmake)
set_tests_properties(install_layout PROPERTIES TIMEOUT 120)

if(ORVAK_PAYLOAD_IS_DEVELOPMENT_STANDIN)
  add_test(NAME release_configuration_refuses_standins
    COMMAND ${CMAKE_COMMAND}
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DBUILD_DIR=${CMAKE_CURRENT_BINARY_DIR}/install_layout/release-configure
      -DGENERATOR=${CMAKE_GENERATOR}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/install_layout/configure_release.cmake)
  set_tests_properties(release_configuration_refuses_standins PROPERTIES TIMEOUT 120
    PASS_REGULAR_EXPRESSION "ORVAK_RELEASE is ON, but the payload holds development stand-ins")

  add_test(NAME package_refuses_standins
    COMMAND ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
      -B ${CMAKE_CURRENT_BINARY_DIR}/install_layout/package)
  set_tests_properties(package_refuses_standins PROPERTIES TIMEOUT 120
    PASS_REGULAR_EXPRESSION "Refusing to package: the payload holds development stand-ins")
endif()

# Signed payload scripts: the signature block check on its own, and a release configuration that
# has the vendor's binaries but no signing command is refused.
add_test(NAME script_signature_check
  COMMAND ${CMAKE_COMMAND}
    -DCHECKER=${PROJECT_SOURCE_DIR}/cmake/check_script_signatures.cmake
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/install_layout/signatures
    -P ${CMAKE_CURRENT_SOURCE_DIR}/install_layout/check_signature_table.cmake)
add_test(NAME release_configuration_refuses_unsigned_scripts
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DBUILD_DIR=${CMAKE_CURRENT_BINARY_DIR}/install_layout/release-unsigned
    -DGENERATOR=${CMAKE_GENERATOR}
    -DWITH_VENDOR_BINARIES=ON
    -P ${CMAKE_CURRENT_SOURCE_DIR}/install_layout/configure_release.cmake)
set_tests_properties(release_configuration_refuses_unsigned_scripts PROPERTIES TIMEOUT 120
  PASS_REGULAR_EXPRESSION "ORVAK_RELEASE is ON, but the payload scripts")
add_test(NAME run_elevated_argument_form
  COMMAND ${CMAKE_COMMAND} -DSCRIPT=${PROJECT_SOURCE_DIR}/payload/run-elevated.ps1
    -P ${CMAKE_CURRENT_SOURCE_DIR}/payload_scripts/argument_form.cmake)
