# The Qt Test suites built for Windows and run under Wine, each in the shared test prefix through
# the emulator below. The rest exercise only Linux-side code (signals, /proc, the demo's shell
# stand-ins) or no platform code at all, and run in the Linux builds.
set(ORVAK_WINDOWS_SUITES
  tst_command_line
  tst_setup_lock
  tst_qt_host_operations
  tst_uninstall_service
  tst_silent_install
  tst_script_runner
)
list(TRANSFORM ORVAK_WINDOWS_SUITES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/" OUTPUT_VARIABLE kept)
list(TRANSFORM kept APPEND ".cpp")
set(ORVAK_TESTS ${kept})

# The stand-ins for powershell.exe, sc.exe, net and taskkill, built as their own project.
set(ORVAK_WINE_SUITES_DIR ${CMAKE_BINARY_DIR}/wine-suites)
set(ORVAK_WINE_STANDINS ${ORVAK_WINE_SUITES_DIR}/standins)
include(ExternalProject)
ExternalProject_Add(windows_standins
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/windows/standins
  BINARY_DIR ${ORVAK_WINE_STANDINS}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# Qt's DLLs and plugins from the Qt prefix, MinGW's runtime DLLs from the compiler.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(folder ${found} DIRECTORY)
  get_filename_component(folder ${folder} REALPATH)
  list(APPEND runtime_folders "Z:${folder}")
endforeach()
list(REMOVE_DUPLICATES runtime_folders)
set(dll_folders "Z:${ORVAK_QT_WINDOWS_PREFIX}/bin" ${runtime_folders})
list(JOIN dll_folders "|" ORVAK_WINE_DLL_PATH)
string(REPLACE "|" ";" ORVAK_WINE_DLL_PATH "${ORVAK_WINE_DLL_PATH}")
string(REPLACE "/" "\\" ORVAK_WINE_DLL_PATH "${ORVAK_WINE_DLL_PATH}")
set(ORVAK_WINE_QT_PLUGINS "Z:${ORVAK_QT_WINDOWS_PREFIX}/plugins")
string(REPLACE "/" "\\" ORVAK_WINE_QT_PLUGINS "${ORVAK_WINE_QT_PLUGINS}")
set(ORVAK_WINE_TEST_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/windows)
file(MAKE_DIRECTORY ${ORVAK_WINE_SUITES_DIR})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_emulator.sh.in
  ${ORVAK_WINE_SUITES_DIR}/wine_emulator.sh @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ORVAK_WINE_SUITES_DIR}/wine_emulator.sh)
