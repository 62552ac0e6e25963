# Whether PowerShell scripts carry an Authenticode signature block, the form a release ships:
# under a Group Policy of AllSigned, Windows PowerShell loads nothing else. Only the block's
# presence and shape are checked here (as Set-AuthenticodeSignature and signtool append it); the
# signature itself is verified on Windows (signtool verify /pa, Get-AuthenticodeSignature).
#
# include() it for orvak_unsigned_scripts(), or run it:
#   cmake -DSCRIPTS=a.ps1|b.ps1 -P check_script_signatures.cmake   (fails naming unsigned scripts)

# Sets `out` to those of the files that do not end with a signature block.
function(orvak_unsigned_scripts out)
  set(unsigned "")
  foreach(script IN LISTS ARGN)
    set(signed FALSE)
    if(EXISTS "${script}")
      file(READ "${script}" text)
      if(text MATCHES "\n# SIG # Begin signature block\r?\n(# [A-Za-z0-9+/=]+\r?\n)+# SIG # End signature block(\r?\n)?$")
        set(signed TRUE)
      endif()
    endif()
    if(NOT signed)
      list(APPEND unsigned "${script}")
    endif()
  endforeach()
  set(${out} "${unsigned}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  string(REPLACE "|" ";" scripts "${SCRIPTS}")
  orvak_unsigned_scripts(unsigned ${scripts})
  if(unsigned)
    string(REPLACE ";" "\n  " unsigned "${unsigned}")
    message(FATAL_ERROR "Not signed (no Authenticode signature block at the end):\n  ${unsigned}")
  endif()
endif()
