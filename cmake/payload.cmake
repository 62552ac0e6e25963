# The four payload files: where they come from, their copies beside the built executable, and
# their place among the packaged assets (":/assets/payload/<name>").
#
# For the packaging rules:
#   ORVAK_PAYLOAD_FILES                    absolute paths of the four files, in staging order
#   ORVAK_PAYLOAD_NAMES                    their names
#   ORVAK_PAYLOAD_RELATIVE_DIR             their folder relative to the executable's folder
#   ORVAK_PAYLOAD_IS_DEVELOPMENT_STANDIN   ON when sipproxy.exe and nssm.exe are stand-ins
#   orvak_payload                          the target that produces ORVAK_PAYLOAD_FILES

set(ORVAK_VENDOR_BIN_DIR "" CACHE PATH
  "Folder holding the vendor's sipproxy.exe and nssm.exe (required for a release package)")

set(ORVAK_PAYLOAD_NAMES sipproxy.exe nssm.exe install-offline.ps1 run-elevated.ps1)
# Must match assetRootFolder in src/features/installer/data/install_service.h.
set(ORVAK_ASSET_ROOT_FOLDER orvak_setup)
set(ORVAK_PAYLOAD_RELATIVE_DIR data/${ORVAK_ASSET_ROOT_FOLDER}/assets/payload)
# All four files side by side in the build tree; everything else copies from here.
set(ORVAK_PAYLOAD_DIR ${CMAKE_BINARY_DIR}/payload)

set(ORVAK_PAYLOAD_FILES "")
foreach(name IN LISTS ORVAK_PAYLOAD_NAMES)
  list(APPEND ORVAK_PAYLOAD_FILES ${ORVAK_PAYLOAD_DIR}/${name})
endforeach()

# The scripts live in the repository. A release signs its copies before anything embeds or
# installs them: under a Group Policy of AllSigned, -ExecutionPolicy Bypass does not help and
# Windows PowerShell loads only signed scripts.
set(ORVAK_SCRIPT_SIGN_COMMAND "" CACHE STRING
  "Command (a CMake list) that signs a PowerShell script in place with Authenticode and a \
timestamp; the script's path is appended. Required for a release.")
set(ORVAK_PAYLOAD_SCRIPTS_SIGNED OFF)
if(ORVAK_SCRIPT_SIGN_COMMAND)
  set(ORVAK_PAYLOAD_SCRIPTS_SIGNED ON)
endif()
foreach(name install-offline.ps1 run-elevated.ps1)
  set(sign_steps "")
  if(ORVAK_PAYLOAD_SCRIPTS_SIGNED)
    set(sign_steps
      COMMAND ${ORVAK_SCRIPT_SIGN_COMMAND} ${ORVAK_PAYLOAD_DIR}/${name}
      COMMAND ${CMAKE_COMMAND} -DSCRIPTS=${ORVAK_PAYLOAD_DIR}/${name}
              -P ${CMAKE_CURRENT_LIST_DIR}/check_script_signatures.cmake)
  endif()
  add_custom_command(OUTPUT ${ORVAK_PAYLOAD_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/payload/${name} ${ORVAK_PAYLOAD_DIR}/${name}
    ${sign_steps}
    DEPENDS ${PROJECT_SOURCE_DIR}/payload/${name}
    COMMENT "Payload: ${name}"
    VERBATIM)
endforeach()

# The vendor's binaries are never in the repository.
if(ORVAK_VENDOR_BIN_DIR)
  set(ORVAK_PAYLOAD_IS_DEVELOPMENT_STANDIN OFF)
  foreach(name sipproxy.exe nssm.exe)
    if(NOT EXISTS ${ORVAK_VENDOR_BIN_DIR}/${name})
      message(FATAL_ERROR "ORVAK_VENDOR_BIN_DIR (${ORVAK_VENDOR_BIN_DIR}) has no ${name}")
    endif()
    add_custom_command(OUTPUT ${ORVAK_PAYLOAD_DIR}/${name}
      COMMAND ${CMAKE_COMMAND} -E copy ${ORVAK_VENDOR_BIN_DIR}/${name} ${ORVAK_PAYLOAD_DIR}/${name}
      DEPENDS ${ORVAK_VENDOR_BIN_DIR}/${name}
      COMMENT "Payload: ${name} from the vendor"
      VERBATIM)
  endforeach()
  message(STATUS "Payload: sipproxy.exe and nssm.exe from ${ORVAK_VENDOR_BIN_DIR}")
else()
  set(ORVAK_PAYLOAD_IS_DEVELOPMENT_STANDIN ON)
  foreach(name sipproxy.exe nssm.exe)
    add_custom_command(OUTPUT ${ORVAK_PAYLOAD_DIR}/${name}
      COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DOUTPUT=${ORVAK_PAYLOAD_DIR}/${name}
              -P ${CMAKE_CURRENT_LIST_DIR}/payload_standin.cmake
      DEPENDS ${CMAKE_CURRENT_LIST_DIR}/payload_standin.cmake
      COMMENT "Payload: development stand-in for ${name}"
      VERBATIM)
  endforeach()
  set(standin_note "ORVAK_VENDOR_BIN_DIR is not set: sipproxy.exe and nssm.exe in the payload are \
development stand-ins generated at build time. Fine for development and tests; never ship this \
build (set ORVAK_VENDOR_BIN_DIR to the folder with the vendor's files for a release).")
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    message(WARNING "${standin_note}")
  else()
    message(STATUS "${standin_note}")
  endif()
endif()

add_custom_target(orvak_payload DEPENDS ${ORVAK_PAYLOAD_FILES})

# Packaged assets: linked into every program that links orvak_setup (tests included). rcc writes
# them straight into an object file: as a generated C++ array an 8 MiB sipproxy.exe took 1.26 GB
# of compiler memory and 41 s. The library passes the object on to whatever links it, since an
# archive member that no code refers to would be left out of the program.
set(orvak_payload_qrc "<RCC>\n  <qresource prefix=\"/assets/payload\">\n")
foreach(name IN LISTS ORVAK_PAYLOAD_NAMES)
  string(APPEND orvak_payload_qrc "    <file alias=\"${name}\">${ORVAK_PAYLOAD_DIR}/${name}</file>\n")
endforeach()
string(APPEND orvak_payload_qrc "  </qresource>\n</RCC>\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/orvak_payload.qrc CONTENT "${orvak_payload_qrc}")
qt_add_big_resources(orvak_payload_objects ${CMAKE_BINARY_DIR}/orvak_payload.qrc)
add_custom_target(orvak_payload_resource DEPENDS ${orvak_payload_objects})
add_dependencies(orvak_setup orvak_payload_resource)
set_source_files_properties(${orvak_payload_objects} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
target_sources(orvak_setup INTERFACE ${orvak_payload_objects})

# Beside the executable: data/<assetRootFolder>/assets/payload. A payload change rebuilds the
# resources and so relinks the executable, which copies the files again.
add_dependencies(OrvakProxySetup orvak_payload)
add_custom_command(TARGET OrvakProxySetup POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory
          $<TARGET_FILE_DIR:OrvakProxySetup>/${ORVAK_PAYLOAD_RELATIVE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ORVAK_PAYLOAD_FILES}
          $<TARGET_FILE_DIR:OrvakProxySetup>/${ORVAK_PAYLOAD_RELATIVE_DIR}
  COMMENT "Placing the payload beside OrvakProxySetup"
  VERBATIM)
