# The program loads neither Qt SVG (its icons are masks drawn at build time) nor QCoro's compiled
# library (QCoro is used through its headers): checked on what the Linux loader resolves.
find_program(ORVAK_LDD ldd)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND ORVAK_LDD)
  add_test(NAME linked_libraries
    COMMAND ${CMAKE_COMMAND} -DLDD=${ORVAK_LDD} -DPROGRAM=$<TARGET_FILE:OrvakProxySetup>
      -P ${CMAKE_CURRENT_SOURCE_DIR}/linked_libraries/check_linked.cmake)
  set_tests_properties(linked_libraries PROPERTIES TIMEOUT 60)
endif()
