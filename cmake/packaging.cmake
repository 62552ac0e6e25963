# What `cmake --install` lays out and CPack zips. The installed tree is what ships:
#   OrvakProxySetup[.exe]                          at the root
#   data/orvak_setup/assets/payload/<four files>   beside it, where the wizard looks for them
#   the Qt and compiler runtime (Windows only)     beside it, Qt's plugins in their folders
# Cross-compiled from Linux, the build itself makes the ZIP (windows_release.cmake).
# A release must carry the vendor's sipproxy.exe and nssm.exe, never the development stand-ins,
# and signed payload scripts.

option(ORVAK_RELEASE "Configure a release: the vendor's sipproxy.exe and nssm.exe are required" OFF)

set(orvak_standin_refusal "the payload holds development stand-ins for sipproxy.exe and \
nssm.exe, which must never ship. Configure with -DORVAK_VENDOR_BIN_DIR=<folder holding the \
vendor's sipproxy.exe and nssm.exe> (see \"Release build (Windows)\" in README.md).")

if(ORVAK_RELEASE AND ORVAK_PAYLOAD_IS_DEVELOPMENT_STANDIN)
  message(FATAL_ERROR "ORVAK_RELEASE is ON, but ${orvak_standin_refusal}")
endif()

set(orvak_unsigned_refusal "the payload scripts install-offline.ps1 and run-elevated.ps1 are not \
signed, and under a Group Policy of AllSigned Windows PowerShell does not run them. Configure with \
-DORVAK_SCRIPT_SIGN_COMMAND=<signing command> (see \"Release build (Windows)\" in README.md).")
if(ORVAK_RELEASE AND NOT ORVAK_PAYLOAD_SCRIPTS_SIGNED)
  message(FATAL_ERROR "ORVAK_RELEASE is ON, but ${orvak_unsigned_refusal}")
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  # From Linux: neither install(RUNTIME_DEPENDENCIES) nor windeployqt is at hand; the build lays
  # out the release folder and ZIP from an explicit list (windows_release.cmake).
  include(${CMAKE_CURRENT_LIST_DIR}/windows_release.cmake)
  install(TARGETS OrvakProxySetup RUNTIME DESTINATION .)
elseif(WIN32)
  # Every DLL the program loads, found where vcpkg and the compiler keep them; Windows' own
  # libraries stay out. Qt's plugins are not link dependencies: windeployqt adds them below.
  set(orvak_runtime_dirs "")
  if(DEFINED VCPKG_INSTALLED_DIR AND DEFINED VCPKG_TARGET_TRIPLET)
    list(APPEND orvak_runtime_dirs ${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/bin)
  endif()
  if(TARGET Qt6::Core)
    get_target_property(orvak_qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
    if(NOT orvak_qt_core_dll)
      get_target_property(orvak_qt_core_dll Qt6::Core IMPORTED_LOCATION)
    endif()
    if(orvak_qt_core_dll)
      get_filename_component(orvak_qt_bin_dir ${orvak_qt_core_dll} DIRECTORY)
      list(APPEND orvak_runtime_dirs ${orvak_qt_bin_dir})
    endif()
  endif()
  if(MINGW)
    get_filename_component(orvak_compiler_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
    list(APPEND orvak_runtime_dirs ${orvak_compiler_dir})
  endif()
  install(TARGETS OrvakProxySetup
    RUNTIME_DEPENDENCIES
      PRE_EXCLUDE_REGEXES "^[Aa][Pp][Ii]-[Mm][Ss]-" "^[Ee][Xx][Tt]-[Mm][Ss]-"
      POST_EXCLUDE_REGEXES "[/\\\\][Ss][Yy][Ss][Tt][Ee][Mm]32[/\\\\]"
      DIRECTORIES ${orvak_runtime_dirs}
    RUNTIME DESTINATION .)

  # The Visual C++ runtime goes beside the program, so the target PC needs no redistributable.
  # Windows 10 and 11 bring the universal C runtime themselves.
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
  set(CMAKE_INSTALL_UCRT_LIBRARIES OFF)
  include(InstallRequiredSystemLibraries)

  # Qt's plugins (platform, styles, image formats, icon engines) next to the program, where Qt
  # looks for them first. Qt 6.5 and later bring windeployqt with Qt6::Core.
  if(TARGET Qt6::windeployqt)
    set(ORVAK_WINDEPLOYQT $<TARGET_FILE:Qt6::windeployqt>)
  else()
    set(orvak_deploy_hints "")
    if(DEFINED VCPKG_INSTALLED_DIR)
      foreach(triplet ${VCPKG_HOST_TRIPLET} ${VCPKG_TARGET_TRIPLET})
        list(APPEND orvak_deploy_hints ${VCPKG_INSTALLED_DIR}/${triplet}/tools/Qt6/bin)
      endforeach()
    endif()
    if(orvak_qt_bin_dir)
      list(APPEND orvak_deploy_hints ${orvak_qt_bin_dir})
    endif()
    find_program(ORVAK_WINDEPLOYQT windeployqt HINTS ${orvak_deploy_hints} REQUIRED)
  endif()
  install(CODE "
    set(orvak_root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    execute_process(
      COMMAND \"${ORVAK_WINDEPLOYQT}\" --dir \"\${orvak_root}\" --force --no-translations
              --no-compiler-runtime --no-system-d3d-compiler --no-opengl-sw
              \"\${orvak_root}/$<TARGET_FILE_NAME:OrvakProxySetup>\"
      RESULT_VARIABLE orvak_deploy_result)
    if(NOT orvak_deploy_result EQUAL 0)
      message(FATAL_ERROR \"windeployqt failed: \${orvak_deploy_result}\")
    endif()
  ")
else()
  install(TARGETS OrvakProxySetup RUNTIME DESTINATION .)
endif()

install(FILES ${ORVAK_PAYLOAD_FILES} DESTINATION ${ORVAK_PAYLOAD_RELATIVE_DIR})

# The ZIP holds one folder, named after the package, with the tree above.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME OrvakProxySetup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orvak Proxy Setup: installs the Orvak Proxy service")
if(WIN32)
  set(CPACK_PACKAGE_FILE_NAME OrvakProxySetup-${PROJECT_VERSION}-win64)
else()
  set(CPACK_PACKAGE_FILE_NAME OrvakProxySetup-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Read by cpack before it installs anything: a package is a release, whatever ORVAK_RELEASE says.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/OrvakCPackChecks.cmake)
if(ORVAK_PAYLOAD_IS_DEVELOPMENT_STANDIN)
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
    "message(FATAL_ERROR [==[Refusing to package: ${orvak_standin_refusal}]==])\n")
else()
  # The scripts are checked as they are when cpack runs, whatever the configuration said.
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "# The payload carries the vendor's binaries.
include([==[${CMAKE_CURRENT_LIST_DIR}/check_script_signatures.cmake]==])
orvak_unsigned_scripts(unsigned [==[${ORVAK_PAYLOAD_DIR}/install-offline.ps1]==]
  [==[${ORVAK_PAYLOAD_DIR}/run-elevated.ps1]==])
if(unsigned)
  message(FATAL_ERROR [==[Refusing to package: ${orvak_unsigned_refusal}]==])
endif()
")
endif()
include(CPack)
