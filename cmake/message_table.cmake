# The message table of the Application log's records (assets/windows/OrvakProxySetup.mc), compiled
# with windmc (MinGW) or mc (MSVC). orvak_message_table(<var> <folder>) sets <var> to the table's
# .bin in <folder>, which a resource script names as "1 MESSAGETABLE".
function(orvak_message_table out folder)
  set(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../assets/windows/OrvakProxySetup.mc)
  cmake_path(ABSOLUTE_PATH source NORMALIZE)
  if(MSVC)
    find_program(ORVAK_MESSAGE_COMPILER NAMES mc REQUIRED)
  else()
    # The message compiler of the same binutils as the resource compiler.
    string(REGEX REPLACE "windres([^/]*)$" "windmc\\1" windmc "${CMAKE_RC_COMPILER}")
    find_program(ORVAK_MESSAGE_COMPILER NAMES ${windmc} x86_64-w64-mingw32-windmc windmc REQUIRED)
  endif()
  # windmc names the table after the language: MSG00409.bin for English (United States).
  set(table ${folder}/MSG00409.bin)
  add_custom_command(OUTPUT ${table} ${folder}/OrvakProxySetup.h ${folder}/OrvakProxySetup.rc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${ORVAK_MESSAGE_COMPILER} -U -h ${folder} -r ${folder} ${source}
    DEPENDS ${source} VERBATIM)
  set(${out} ${table} PARENT_SCOPE)
endfunction()
