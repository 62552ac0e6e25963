# Configures the project as a release with neither vendor binaries nor a signing command, into a
# scratch build folder, and prints what CMake said (the test looks for the refusal):
# cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DGENERATOR=... -P configure_release.cmake
# With -DWITH_VENDOR_BINARIES=ON a scratch vendor folder holds sipproxy.exe and nssm.exe, so the
# configuration gets past the stand-in refusal to the next one.
file(REMOVE_RECURSE ${BUILD_DIR})
set(vendor_dir "")
if(WITH_VENDOR_BINARIES)
  set(vendor_dir ${BUILD_DIR}/vendor)
  file(WRITE ${vendor_dir}/sipproxy.exe "vendor proxy")
  file(WRITE ${vendor_dir}/nssm.exe "vendor nssm")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR}/build -G ${GENERATOR}
          -DORVAK_RELEASE=ON -DORVAK_VENDOR_BIN_DIR=${vendor_dir} -DORVAK_SCRIPT_SIGN_COMMAND=
          -DORVAK_BUILD_TESTS=OFF -DORVAK_BUILD_BENCH=OFF
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE ${BUILD_DIR})
message("${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "A release configuration was accepted")
endif()
