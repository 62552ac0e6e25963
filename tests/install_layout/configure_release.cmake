# Configures the project as a release without vendor binaries, into a scratch build folder, and
# prints what CMake said (the test looks for the refusal):
# cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DGENERATOR=... -P configure_release.cmake
file(REMOVE_RECURSE ${BUILD_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -G ${GENERATOR}
          -DORVAK_RELEASE=ON -DORVAK_VENDOR_BIN_DIR= -DORVAK_BUILD_TESTS=OFF
          -DORVAK_BUILD_BENCH=OFF
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE ${BUILD_DIR})
message("${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "A release configuration with development stand-ins was accepted")
endif()
