# Windows resources of OrvakProxySetup.exe: the application manifest (asInvoker, per-monitor DPI
# awareness, Windows 10/11, Common Controls 6), the version resource, the icon and the message
# table of its Application log records.
if(NOT WIN32)
  return()
endif()

enable_language(RC)

set(ORVAK_WINDOWS_ASSETS ${CMAKE_CURRENT_LIST_DIR}/../assets/windows)
set(ORVAK_WINDOWS_GENERATED ${CMAKE_BINARY_DIR}/windows)

# Windows versions have four parts.
set(version_parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
  ${PROJECT_VERSION_TWEAK})
list(TRANSFORM version_parts REPLACE "^$" "0")
list(LENGTH version_parts version_length)
while(version_length LESS 4)
  list(APPEND version_parts 0)
  list(LENGTH version_parts version_length)
endwhile()
list(JOIN version_parts "." ORVAK_VERSION_QUAD)
list(JOIN version_parts "," ORVAK_VERSION_COMMAS)
# The year of the build (SOURCE_DATE_EPOCH's, when set, so a rebuild gives the same bytes).
string(TIMESTAMP ORVAK_COPYRIGHT_YEAR "%Y" UTC)

cmake_path(ABSOLUTE_PATH ORVAK_WINDOWS_ASSETS NORMALIZE)
set(ORVAK_WINDOWS_ICON ${ORVAK_WINDOWS_ASSETS}/orvak.ico)
set(ORVAK_WINDOWS_MANIFEST ${ORVAK_WINDOWS_GENERATED}/OrvakProxySetup.manifest)
configure_file(${ORVAK_WINDOWS_ASSETS}/OrvakProxySetup.manifest ${ORVAK_WINDOWS_MANIFEST} @ONLY)

if(MSVC)
  # The linker embeds .manifest sources itself; its own default UAC entry would duplicate ours.
  set(ORVAK_RC_MANIFEST "")
  target_sources(OrvakProxySetup PRIVATE ${ORVAK_WINDOWS_MANIFEST})
  target_link_options(OrvakProxySetup PRIVATE /MANIFESTUAC:NO)
else()
  # MinGW: the manifest travels as resource 1 of type RT_MANIFEST (24).
  set(ORVAK_RC_MANIFEST "1 24 \"${ORVAK_WINDOWS_MANIFEST}\"")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/message_table.cmake)
orvak_message_table(ORVAK_MESSAGE_TABLE ${ORVAK_WINDOWS_GENERATED}/messages)

configure_file(${ORVAK_WINDOWS_ASSETS}/OrvakProxySetup.rc.in
  ${ORVAK_WINDOWS_GENERATED}/OrvakProxySetup.rc @ONLY)
target_sources(OrvakProxySetup PRIVATE ${ORVAK_WINDOWS_GENERATED}/OrvakProxySetup.rc)
set_source_files_properties(${ORVAK_WINDOWS_GENERATED}/OrvakProxySetup.rc PROPERTIES
  OBJECT_DEPENDS "${ORVAK_WINDOWS_ICON};${ORVAK_WINDOWS_MANIFEST};${ORVAK_MESSAGE_TABLE}")
add_custom_target(orvak_message_table DEPENDS ${ORVAK_MESSAGE_TABLE})
add_dependencies(OrvakProxySetup orvak_message_table)

# Qt's configuration travels inside the program (":/qt/etc/qt.conf"): plugins are looked for in
# the program's own folder only. Without it Qt takes the folder above its DLLs for its prefix and
# would load plugins from "..\plugins", wherever the ZIP was unpacked.
qt_add_resources(OrvakProxySetup orvak_qt_conf PREFIX /qt/etc BASE ${ORVAK_WINDOWS_ASSETS}
  FILES ${ORVAK_WINDOWS_ASSETS}/qt.conf)
