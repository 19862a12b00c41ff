# Cross-compiling for 64-bit Windows with Debian's mingw-w64, the posix
# thread model (std::thread, std::mutex). Libraries built for the target sit
# in the mingw sysroot and in FERROWICK_WIN_PREFIX; host headers and
# libraries are never searched, so a Linux zlib or qpdf cannot slip in.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Seen again by try_compile projects, where cache variables are not.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FERROWICK_WIN_PREFIX)
if(NOT FERROWICK_WIN_PREFIX AND DEFINED ENV{FERROWICK_WIN_PREFIX})
  set(FERROWICK_WIN_PREFIX $ENV{FERROWICK_WIN_PREFIX})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
if(FERROWICK_WIN_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${FERROWICK_WIN_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
