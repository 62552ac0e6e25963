# Makes OrvakProxySetup-<version>-x64.msi from the release folder with msitools' wixl; run with
#   cmake -DFOLDER=<release folder> -DVERSION=<x.y.z> -DICON=<orvak.ico> -DMSI=<output>
#         [-DWIXL=<wixl>] [-DMSIBUILD=<msibuild>] -P make_msi.cmake
# Every file of the folder (what the ZIP holds) becomes one component under
# Program Files\Orvak Proxy Setup. Component codes and the product code are derived from fixed
# names, so a rebuild of one version gives the same MSI codes and every version a new product.
cmake_minimum_required(VERSION 3.25)

foreach(required FOLDER VERSION ICON MSI)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "make_msi.cmake needs -D${required}=...")
  endif()
endforeach()
if(NOT DEFINED WIXL)
  set(WIXL wixl)
endif()
if(NOT DEFINED MSIBUILD)
  set(MSIBUILD msibuild)
endif()
set(setup_program OrvakProxySetup.exe)

# Never changes: Windows Installer finds every older Orvak Proxy Setup by it.
set(MSI_UPGRADE_CODE 6B0F3C52-4D1E-4F0B-9A57-2E8C1D93A4B7)
set(uuid_namespace 3E7C9A10-58B2-4C6D-8F41-A0D2B7E5C963)
string(UUID MSI_PRODUCT_CODE NAMESPACE ${uuid_namespace} NAME "product ${VERSION}" TYPE SHA1 UPPER)
set(MSI_VERSION ${VERSION})
# wixl takes sources relative to the folder it runs in: the release folder.
file(RELATIVE_PATH MSI_ICON "${FOLDER}" "${ICON}")
# The order of the actions, checked by the MSI's table test: the old product's removal right
# after InstallValidate, the removal's Setup run before any file goes, the install's Setup run
# once every file is in place, the last action before InstallFinalize.
set(MSI_SEQ_UNINSTALL 1550)
set(MSI_SEQ_INSTALL 6590)

if(NOT EXISTS "${FOLDER}/${setup_program}")
  message(FATAL_ERROR "${FOLDER} holds no ${setup_program}")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${FOLDER}" "${FOLDER}/*")
list(SORT files)

function(xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(identifier out prefix path)
  string(SHA1 hash "${path}")
  string(SUBSTRING "${hash}" 0 24 hash)
  set(${out} "${prefix}${hash}" PARENT_SCOPE)
endfunction()

set(MSI_COMPONENT_REFS "")
# The folder's XML (files, then subfolders), indented by `depth`.
function(folder_xml out relative depth)
  string(REPEAT "  " ${depth} indent)
  set(xml "")
  foreach(file IN LISTS files)
    get_filename_component(parent "${file}" DIRECTORY)
    if(NOT parent STREQUAL relative)
      continue()
    endif()
    get_filename_component(name "${file}" NAME)
    identifier(component c "${file}")
    if(file STREQUAL setup_program)
      set(file_id SetupProgram)
    else()
      identifier(file_id f "${file}")
    endif()
    string(UUID guid NAMESPACE ${uuid_namespace} NAME "component ${file}" TYPE SHA1 UPPER)
    xml_escape(name_xml "${name}")
    xml_escape(source_xml "${file}")
    string(APPEND xml "${indent}<Component Id=\"${component}\" Guid=\"${guid}\" Win64=\"yes\">\n"
      "${indent}  <File Id=\"${file_id}\" Name=\"${name_xml}\" Source=\"${source_xml}\" KeyPath=\"yes\"/>\n"
      "${indent}</Component>\n")
    set(MSI_COMPONENT_REFS "${MSI_COMPONENT_REFS}      <ComponentRef Id=\"${component}\"/>\n")
  endforeach()
  set(subfolders "")
  foreach(file IN LISTS files)
    get_filename_component(parent "${file}" DIRECTORY)
    while(parent)
      get_filename_component(grandparent "${parent}" DIRECTORY)
      if(grandparent STREQUAL relative)
        list(APPEND subfolders "${parent}")
        break()
      endif()
      set(parent "${grandparent}")
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES subfolders)
  foreach(subfolder IN LISTS subfolders)
    get_filename_component(name "${subfolder}" NAME)
    identifier(folder_id d "${subfolder}")
    xml_escape(name_xml "${name}")
    math(EXPR inner "${depth} + 1")
    folder_xml(inner_xml "${subfolder}" ${inner})
    string(APPEND xml "${indent}<Directory Id=\"${folder_id}\" Name=\"${name_xml}\">\n"
      "${inner_xml}${indent}</Directory>\n")
  endforeach()
  set(MSI_COMPONENT_REFS "${MSI_COMPONENT_REFS}" PARENT_SCOPE)
  set(${out} "${xml}" PARENT_SCOPE)
endfunction()

folder_xml(MSI_TREE "" 5)
string(REGEX REPLACE "\n$" "" MSI_TREE "${MSI_TREE}")
string(REGEX REPLACE "\n$" "" MSI_COMPONENT_REFS "${MSI_COMPONENT_REFS}")

get_filename_component(msi_dir "${MSI}" DIRECTORY)
get_filename_component(msi_name "${MSI}" NAME_WLE)
set(wxs "${msi_dir}/${msi_name}.wxs")
configure_file("${CMAKE_CURRENT_LIST_DIR}/OrvakProxySetup.wxs.in" "${wxs}" @ONLY)

file(REMOVE "${MSI}")
execute_process(COMMAND "${WIXL}" -a x64 -o "${MSI}" "${wxs}" WORKING_DIRECTORY "${FOLDER}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
# wixl leaves out what it cannot place (a custom action of a type it does not know) with only a
# GLib message on standard error, and still exits with 0: any such message fails the build.
if(NOT result EQUAL 0 OR errors MATCHES "CRITICAL|WARNING|assert|[Ee]rror")
  file(REMOVE "${MSI}")
  message(FATAL_ERROR "wixl failed on ${wxs} (${result}):\n${output}${errors}")
endif()
# Properties passed on the command line reach the deferred actions also when a user without
# administrator rights starts the install elevated (per-machine): listed as secure.
execute_process(COMMAND "${MSIBUILD}" "${MSI}" -q
  "UPDATE `Property` SET `Value` = 'PBXDOMAIN;AUTHKEYFILE;ORVAK_OLDER_FOUND;ORVAK_NEWER_FOUND' WHERE `Property` = 'SecureCustomProperties'"
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR errors)
  file(REMOVE "${MSI}")
  message(FATAL_ERROR "msibuild could not set SecureCustomProperties in ${MSI}: ${errors}")
endif()
message(STATUS "${MSI}")
