# Lays out the Windows release folder and zips it; run at build time with cmake -P:
#   -DEXE=<program> -DCONSOLE_LAUNCHER=<OrvakProxySetup.com> -DPLUGIN_DIR=<Qt's plugins> -DPLUGINS=<relative paths> -DDLL_DIRS=<folders>
#   -DSDK_LIB=<MinGW import libraries> -DOBJDUMP=<tool> -DSTRIP=<tool> -DPAYLOAD=<files>
#   -DPAYLOAD_DIR=<relative folder> -DFILE_LIST=<list's name> -DFOLDER=<release folder> -DZIP=<zip>
# The folder holds the program and its console launcher, exactly the DLLs it and its plugins load, the plugins, the list of
# those files (FILE_LIST, what the copy of Setup takes) and the payload; every binary stripped.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/import_closure.cmake)

# Lists come joined with "|".
foreach(list_argument PLUGINS DLL_DIRS PAYLOAD)
  string(REPLACE "|" ";" ${list_argument} "${${list_argument}}")
endforeach()

foreach(required EXE CONSOLE_LAUNCHER PLUGIN_DIR DLL_DIRS SDK_LIB OBJDUMP STRIP PAYLOAD PAYLOAD_DIR FILE_LIST FOLDER
        ZIP)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "windows_release_files.cmake needs -D${required}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
get_filename_component(exe_name "${EXE}" NAME)
set(shipped "${exe_name}")
file(COPY "${EXE}" DESTINATION "${FOLDER}")
# The launcher is linked statically: it adds no DLL.
get_filename_component(launcher_name "${CONSOLE_LAUNCHER}" NAME)
file(COPY "${CONSOLE_LAUNCHER}" DESTINATION "${FOLDER}")
list(APPEND shipped "${launcher_name}")

set(roots "${EXE}")
foreach(plugin IN LISTS PLUGINS)
  if(NOT EXISTS "${PLUGIN_DIR}/${plugin}")
    message(FATAL_ERROR "Qt has no plugin ${plugin} in ${PLUGIN_DIR}")
  endif()
  get_filename_component(plugin_folder "${plugin}" DIRECTORY)
  file(COPY "${PLUGIN_DIR}/${plugin}" DESTINATION "${FOLDER}/${plugin_folder}")
  list(APPEND roots "${PLUGIN_DIR}/${plugin}")
  list(APPEND shipped "${plugin}")
endforeach()

orvak_import_closure(dlls missing ROOTS ${roots} DIRS ${DLL_DIRS} SDK_LIB "${SDK_LIB}"
  OBJDUMP "${OBJDUMP}")
if(missing)
  message(FATAL_ERROR "The program loads DLLs found neither with Qt, nor with the compiler, nor "
    "in Windows: ${missing}")
endif()
foreach(dll IN LISTS dlls)
  file(COPY "${dll}" DESTINATION "${FOLDER}")
  get_filename_component(dll_name "${dll}" NAME)
  list(APPEND shipped "${dll_name}")
endforeach()

foreach(binary IN LISTS shipped)
  execute_process(COMMAND "${STRIP}" --strip-unneeded "${FOLDER}/${binary}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${STRIP} failed on ${binary}")
  endif()
endforeach()

list(APPEND shipped "${FILE_LIST}")
list(SORT shipped CASE INSENSITIVE)
list(JOIN shipped "\n" listed)
file(WRITE "${FOLDER}/${FILE_LIST}" "${listed}\n")

file(MAKE_DIRECTORY "${FOLDER}/${PAYLOAD_DIR}")
file(COPY ${PAYLOAD} DESTINATION "${FOLDER}/${PAYLOAD_DIR}")

get_filename_component(parent "${FOLDER}" DIRECTORY)
get_filename_component(top "${FOLDER}" NAME)
file(REMOVE "${ZIP}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip "${top}"
  WORKING_DIRECTORY "${parent}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Could not write ${ZIP}")
endif()
