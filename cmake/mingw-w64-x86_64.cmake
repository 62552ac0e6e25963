# Cross-compiling for Windows x64 on Debian with MinGW-w64 (package g++-mingw-w64-x86-64-posix).
# Qt for Windows lives outside the MinGW sysroot, in the prefix tools/build-qt-windows.sh prints:
# ORVAK_QT_WINDOWS_PREFIX (cache variable or environment variable) adds it to the search roots.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT ORVAK_QT_WINDOWS_PREFIX AND DEFINED ENV{ORVAK_QT_WINDOWS_PREFIX})
  # Kept in the cache, so a later regeneration without the variable still finds Qt.
  set(ORVAK_QT_WINDOWS_PREFIX "$ENV{ORVAK_QT_WINDOWS_PREFIX}" CACHE PATH
    "Qt for Windows (the prefix tools/build-qt-windows.sh prints)" FORCE)
endif()
# try_compile projects read the toolchain again and see only the variables listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVAK_QT_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(ORVAK_QT_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${ORVAK_QT_WINDOWS_PREFIX}")
  list(APPEND CMAKE_PREFIX_PATH "${ORVAK_QT_WINDOWS_PREFIX}")
  # Qt's own packages find the host's moc, rcc and uic through these.
  set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, whose tools the build runs")
  file(GLOB orvak_host_qt_config /usr/lib/*/cmake/Qt6/Qt6Config.cmake)
  if(orvak_host_qt_config)
    list(GET orvak_host_qt_config 0 orvak_host_qt_config)
    get_filename_component(orvak_host_qt_cmake_dir "${orvak_host_qt_config}" DIRECTORY)
    get_filename_component(orvak_host_qt_cmake_dir "${orvak_host_qt_cmake_dir}" DIRECTORY)
    set(QT_HOST_PATH_CMAKE_DIR "${orvak_host_qt_cmake_dir}" CACHE PATH
      "The host's Qt CMake packages")
  endif()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
