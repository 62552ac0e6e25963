# Shows that the ZIP check catches what it is there for: copies of the release folder with a DLL
# too many, a DLL missing, an unstripped DLL, a plugin too many and a file the list does not name
# are each refused with their reason. Run as a test with cmake -P and the arguments of
# check_windows_release.cmake, plus -DFOLDER=<release folder>, -DUNSTRIPPED_DLL=<a Qt DLL as
# installed> and -DSPARE_DLL=<any DLL>.
cmake_minimum_required(VERSION 3.25)

get_filename_component(top "${FOLDER}" NAME)
set(scratch "${WORK}-faults")
set(failures "")

# Runs the check on a copy of the folder changed by `change` (a CMake snippet run in the copy);
# the check must fail with `reason` in its message.
function(expect_refused name change reason)
  file(REMOVE_RECURSE "${scratch}")
  file(MAKE_DIRECTORY "${scratch}")
  file(COPY "${FOLDER}" DESTINATION "${scratch}")
  set(copy "${scratch}/${top}")
  cmake_language(EVAL CODE "${change}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${scratch}/${top}.zip" --format=zip "${top}"
    WORKING_DIRECTORY "${scratch}")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DZIP=${scratch}/${top}.zip"
      "-DWORK=${scratch}/unpacked" "-DOBJDUMP=${OBJDUMP}" "-DSDK_LIB=${SDK_LIB}"
      "-DEXE_NAME=${EXE_NAME}" "-DCONSOLE_LAUNCHER_NAME=${CONSOLE_LAUNCHER_NAME}"
      "-DFILE_LIST=${FILE_LIST}" "-DPAYLOAD_DIR=${PAYLOAD_DIR}"
      "-DPAYLOAD_NAMES=${PAYLOAD_NAMES}" "-DPLUGINS=${PLUGINS}"
      -P "${CMAKE_CURRENT_LIST_DIR}/check_windows_release.cmake"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
  if(result EQUAL 0)
    set(failures "${failures}\n  ${name}: accepted" PARENT_SCOPE)
  elseif(NOT output MATCHES "${reason}")
    set(failures "${failures}\n  ${name}: refused without '${reason}': ${output}" PARENT_SCOPE)
  endif()
endfunction()

get_filename_component(spare_name "${SPARE_DLL}" NAME)
get_filename_component(unstripped_name "${UNSTRIPPED_DLL}" NAME)
expect_refused("a DLL too many" "file(COPY [[${SPARE_DLL}]] DESTINATION \"\${copy}\")
  file(APPEND \"\${copy}/${FILE_LIST}\" [[${spare_name}]])" "never loaded: [^ ]*${spare_name}")
expect_refused("a DLL missing" "file(REMOVE \"\${copy}/libwinpthread-1.dll\")"
  "loaded but not in the ZIP: libwinpthread-1.dll")
expect_refused("an unstripped DLL" "file(COPY [[${UNSTRIPPED_DLL}]] DESTINATION \"\${copy}\")"
  "not stripped: [^ ]*${unstripped_name}")
expect_refused("a plugin nothing asks for" "file(MAKE_DIRECTORY \"\${copy}/styles\")
  file(COPY \"\${copy}/platforms/qwindows.dll\" DESTINATION \"\${copy}/styles\")
  file(APPEND \"\${copy}/${FILE_LIST}\" styles/qwindows.dll)" "nothing asks for: styles/qwindows.dll")
expect_refused("a file the list does not name" "file(WRITE \"\${copy}/notes.txt\" x)"
  "${FILE_LIST} lists")

file(REMOVE_RECURSE "${scratch}")
if(failures)
  message(FATAL_ERROR "The ZIP check let faults through:${failures}")
endif()
