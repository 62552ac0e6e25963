# The release ZIP of a Windows build cross-compiled with MinGW-w64: made by the build from an
# explicit list (windows_release_files.cmake) and checked against the program's imports by a test.

# Must match setupFileListName in src/features/installer/data/lifecycle/setup_copy.h.
set(ORVAK_SETUP_FILE_LIST setup-files.txt)
# The plugins Qt loads for this program under Windows (QT_DEBUG_PLUGINS=1 lists them): the
# platform only; the style is Fusion, which Qt Widgets holds itself.
set(ORVAK_QT_PLUGINS platforms/qwindows.dll)

find_program(ORVAK_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
find_program(ORVAK_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)

# Where the DLLs come from: Qt's bin folder, then the compiler's runtime (libstdc++, libgcc),
# then the MinGW-w64 sysroot (libwinpthread). Windows' own DLLs are those the sysroot has import
# libraries for.
get_target_property(orvak_qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT orvak_qt_core_dll)
  get_target_property(orvak_qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(orvak_qt_bin_dir "${orvak_qt_core_dll}" DIRECTORY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
  OUTPUT_VARIABLE orvak_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(orvak_gcc_runtime_dir "${orvak_libgcc}" DIRECTORY)
get_filename_component(orvak_gcc_runtime_dir "${orvak_gcc_runtime_dir}" REALPATH)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libkernel32.a
  OUTPUT_VARIABLE orvak_kernel32_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(orvak_mingw_lib_dir "${orvak_kernel32_lib}" DIRECTORY)
get_filename_component(orvak_mingw_lib_dir "${orvak_mingw_lib_dir}" REALPATH)
set(orvak_dll_dirs ${orvak_qt_bin_dir} ${orvak_gcc_runtime_dir} ${orvak_mingw_lib_dir})

set(orvak_release_name OrvakProxySetup-${PROJECT_VERSION}-win64)
set(ORVAK_RELEASE_FOLDER ${CMAKE_BINARY_DIR}/release/${orvak_release_name})
set(ORVAK_RELEASE_ZIP ${CMAKE_BINARY_DIR}/${orvak_release_name}.zip)

# Lists travel to the scripts joined with "|": a ";" would split the command's arguments.
list(JOIN ORVAK_QT_PLUGINS "|" orvak_plugins_arg)
list(JOIN orvak_dll_dirs "|" orvak_dll_dirs_arg)
list(JOIN ORVAK_PAYLOAD_FILES "|" orvak_payload_arg)
list(JOIN ORVAK_PAYLOAD_NAMES "|" orvak_payload_names_arg)

add_custom_command(OUTPUT ${ORVAK_RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND}
    -DEXE=$<TARGET_FILE:OrvakProxySetup>
    -DCONSOLE_LAUNCHER=$<TARGET_FILE:OrvakProxySetupConsole>
    -DPLUGIN_DIR=${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}
    -DPLUGINS=${orvak_plugins_arg}
    -DDLL_DIRS=${orvak_dll_dirs_arg}
    -DSDK_LIB=${orvak_mingw_lib_dir}
    -DOBJDUMP=${ORVAK_MINGW_OBJDUMP}
    -DSTRIP=${ORVAK_MINGW_STRIP}
    -DPAYLOAD=${orvak_payload_arg}
    -DPAYLOAD_DIR=${ORVAK_PAYLOAD_RELATIVE_DIR}
    -DFILE_LIST=${ORVAK_SETUP_FILE_LIST}
    -DFOLDER=${ORVAK_RELEASE_FOLDER}
    -DZIP=${ORVAK_RELEASE_ZIP}
    -P ${CMAKE_CURRENT_LIST_DIR}/windows_release_files.cmake
  DEPENDS OrvakProxySetup OrvakProxySetupConsole ${ORVAK_PAYLOAD_FILES}
    ${CMAKE_CURRENT_LIST_DIR}/windows_release_files.cmake
    ${CMAKE_CURRENT_LIST_DIR}/import_closure.cmake
  COMMENT "Release folder and ${orvak_release_name}.zip"
  VERBATIM)
add_custom_target(orvak_release_zip ALL DEPENDS ${ORVAK_RELEASE_ZIP})

enable_testing()
# What the check needs to know; the fault test hands the same to the check it runs.
set(orvak_release_check_args
  -DOBJDUMP=${ORVAK_MINGW_OBJDUMP}
  -DSDK_LIB=${orvak_mingw_lib_dir}
  -DEXE_NAME=$<TARGET_FILE_NAME:OrvakProxySetup>
  -DCONSOLE_LAUNCHER_NAME=$<TARGET_FILE_NAME:OrvakProxySetupConsole>
  -DFILE_LIST=${ORVAK_SETUP_FILE_LIST}
  -DPAYLOAD_DIR=${ORVAK_PAYLOAD_RELATIVE_DIR}
  -DPAYLOAD_NAMES=${orvak_payload_names_arg}
  -DPLUGINS=${orvak_plugins_arg})
add_test(NAME windows_release_zip_matches_imports
  COMMAND ${CMAKE_COMMAND} -DZIP=${ORVAK_RELEASE_ZIP} -DWORK=${CMAKE_BINARY_DIR}/release-check
    ${orvak_release_check_args} -P ${CMAKE_CURRENT_LIST_DIR}/check_windows_release.cmake)
add_test(NAME windows_release_check_catches_faults
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${ORVAK_RELEASE_FOLDER}
    -DUNSTRIPPED_DLL=${orvak_qt_bin_dir}/Qt6Core.dll -DSPARE_DLL=${orvak_qt_bin_dir}/Qt6Test.dll
    -DWORK=${CMAKE_BINARY_DIR}/release-check-faults
    ${orvak_release_check_args} -P ${CMAKE_CURRENT_LIST_DIR}/check_windows_release_faults.cmake)
# The release program under Wine: --status, and the log folder and last-run record of a run.
add_test(NAME windows_release_runs_under_wine
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../tests/packaging/release_under_wine.sh
    ${ORVAK_RELEASE_FOLDER} ${CMAKE_BINARY_DIR}/release-under-wine)
set_tests_properties(windows_release_runs_under_wine PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
