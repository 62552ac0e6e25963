# The signature block check on a table of scripts: only a script that ends with a whole block
# passes. cmake -DCHECKER=<check_script_signatures.cmake> -DWORK=<scratch folder> -P ...
include(${CHECKER})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

set(body "param([string]$AuthKey)\r\nWrite-Output '[OK] done'\r\n")
set(lines "# MIIkYwYJKoZIhvcNAQcCoIIkVDCCJFACAQExDzANBglghkgB\r\n# ZQMEAgEFADB5Bgor+/==\r\n")
set(begin "# SIG # Begin signature block\r\n")
set(end "# SIG # End signature block")

# name | content | signed
set(rows
  "unsigned|${body}|NO"
  "signed|${body}${begin}${lines}${end}\r\n|YES"
  "signed without a last line end|${body}${begin}${lines}${end}|YES"
  "code after the block|${body}${begin}${lines}${end}\r\nWrite-Output 'more'\r\n|NO"
  "block without its end|${body}${begin}${lines}|NO"
  "block without signature lines|${body}${begin}${end}\r\n|NO"
  "end marker alone|${body}${end}\r\n|NO")

set(problems "")
set(index 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 content)
  list(GET fields 2 expected)
  math(EXPR index "${index} + 1")
  set(script ${WORK}/script${index}.ps1)
  file(WRITE ${script} "${content}")
  orvak_unsigned_scripts(unsigned ${script})
  if(unsigned)
    set(signed NO)
  else()
    set(signed YES)
  endif()
  if(NOT signed STREQUAL expected)
    string(APPEND problems "${name}: taken as signed=${signed}, expected ${expected}\n")
  endif()
  # Run as a script, the check fails exactly for unsigned files.
  execute_process(COMMAND ${CMAKE_COMMAND} -DSCRIPTS=${script} -P ${CHECKER}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if((result EQUAL 0) AND (expected STREQUAL "NO") OR (NOT result EQUAL 0) AND (expected STREQUAL "YES"))
    string(APPEND problems "${name}: the script check exited with ${result}\n")
  endif()
endforeach()

orvak_unsigned_scripts(unsigned ${WORK}/missing.ps1)
if(NOT unsigned)
  string(APPEND problems "a missing script was taken as signed\n")
endif()
file(REMOVE_RECURSE ${WORK})
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
message(STATUS "The signature block check sorted every script right")
