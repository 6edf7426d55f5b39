# What the platform offers, found by feature checks rather than by its name,
# written into one generated header that src/platform.h includes: every
# internal header that depends on a feature includes platform.h, so no
# target can compile without the results. GPLOT2_FORCE_PORTABLE skips the
# checks so that every portable path can be tested where the better one
# exists.
include(CheckCXXSourceCompiles)
include(CheckCXXSymbolExists)
include(CheckLinkerFlag)
include(CheckIncludeFileCXX)

# Which implementation of the system primitives (src/platform.h) the
# library takes: POSIX (popen, mkstemp, poll, signals) where the system has
# it, else the Windows API. Checked also for the portable build: the
# fallbacks are those of one implementation.
check_include_file_cxx(poll.h GPLOT2_HAVE_POLL_H)
check_cxx_symbol_exists(popen "stdio.h" GPLOT2_HAVE_POPEN)
check_cxx_symbol_exists(mkstemp "stdlib.h" GPLOT2_HAVE_MKSTEMP)
check_cxx_symbol_exists(sigaction "signal.h" GPLOT2_HAVE_SIGACTION)
if(GPLOT2_HAVE_POLL_H AND GPLOT2_HAVE_POPEN AND GPLOT2_HAVE_MKSTEMP AND GPLOT2_HAVE_SIGACTION)
  set(GPLOT2_HAVE_POSIX_API ON)
else()
  check_cxx_symbol_exists(_popen "stdio.h" GPLOT2_HAVE__POPEN)
  check_cxx_symbol_exists(_get_osfhandle "io.h" GPLOT2_HAVE__GET_OSFHANDLE)
  check_cxx_symbol_exists(GetTempPathA "windows.h" GPLOT2_HAVE_GETTEMPPATHA)
  check_cxx_symbol_exists(MoveFileExA "windows.h" GPLOT2_HAVE_MOVEFILEEXA)
  if(GPLOT2_HAVE__POPEN AND GPLOT2_HAVE__GET_OSFHANDLE AND GPLOT2_HAVE_GETTEMPPATHA AND GPLOT2_HAVE_MOVEFILEEXA)
    set(GPLOT2_HAVE_WINDOWS_API ON)
  else()
    message(FATAL_ERROR "gplot2 needs popen, mkstemp, poll.h and sigaction, or the Windows API "
                        "(_popen, _get_osfhandle, GetTempPathA, MoveFileExA)")
  endif()
endif()

if(GPLOT2_FORCE_PORTABLE)
  # A tree switched to the portable build must not keep the results its
  # checks cached before.
  foreach(result GPLOT2_HAVE_INT128 GPLOT2_HAVE_MKOSTEMP GPLOT2_HAVE_RENAME_EXCHANGE GPLOT2_HAVE_BUILTIN_CLZ)
    unset(${result} CACHE)
    unset(${result})
  endforeach()
else()
  # 128-bit integers for the exact rounding of the series writer.
  check_cxx_source_compiles("
    int main() {
      __extension__ typedef unsigned __int128 Wide;
      volatile unsigned long long a = 3;
      Wide x = static_cast<Wide>(a) << 100;
      return static_cast<int>((x / a) >> 100) - 1;
    }" GPLOT2_HAVE_INT128)
  # Close-on-exec at creation, where mkstemp and fcntl would leave a window.
  check_cxx_symbol_exists(mkostemp "stdlib.h" GPLOT2_HAVE_MKOSTEMP)
  # Exchanging two names at once, so that a file replaced by another need
  # not be renamed over, which some file systems answer with a flush.
  check_cxx_source_compiles("
    #include <cstdio>
    #include <fcntl.h>
    int main() { return renameat2(AT_FDCWD, \"a\", AT_FDCWD, \"b\", RENAME_EXCHANGE); }" GPLOT2_HAVE_RENAME_EXCHANGE)
  # The writer stores its digits as one word where bytes go least
  # significant first, and finds the last digit that is not zero by
  # counting leading zero bits.
  if(CMAKE_CXX_BYTE_ORDER STREQUAL "LITTLE_ENDIAN")
    set(GPLOT2_LITTLE_ENDIAN ON)
  endif()
  check_cxx_source_compiles("
    int main() {
      volatile unsigned long long a = 5;
      return __builtin_clzll(a) == 61 ? 0 : 1;
    }" GPLOT2_HAVE_BUILTIN_CLZ)
endif()
set(GPLOT2_PLATFORM_CONFIG_DIR ${PROJECT_BINARY_DIR}/platform)
configure_file(${CMAKE_CURRENT_LIST_DIR}/platform_config.h.in ${GPLOT2_PLATFORM_CONFIG_DIR}/gplot2_platform_config.h)

# What the library's own tests and benchmarks need to include its internal
# headers.
add_library(gplot2_internals INTERFACE)
target_include_directories(gplot2_internals INTERFACE ${PROJECT_SOURCE_DIR}/src ${GPLOT2_PLATFORM_CONFIG_DIR})
target_compile_definitions(gplot2_internals INTERFACE _FILE_OFFSET_BITS=64)

# Links `target` with the linker option `flag` naming `file` when the linker
# takes it; `result` tells whether it did.
function(gplot2_link_exports_with target flag file result)
  check_linker_flag(CXX "LINKER:${flag}${file}" ${result})
  if(${result})
    target_link_options(${target} PRIVATE "LINKER:${flag}${file}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
  endif()
  set(${result} ${${result}} PARENT_SCOPE)
endfunction()

# Only the six functions of the interface leave the shared library: a GNU
# version script where the linker takes one, Apple's exported symbols list
# where that is what it takes.
function(gplot2_export_only_the_interface target)
  gplot2_link_exports_with(${target} "--version-script=" ${PROJECT_SOURCE_DIR}/src/gplot2.map
                           GPLOT2_LINKER_VERSION_SCRIPT)
  if(NOT GPLOT2_LINKER_VERSION_SCRIPT)
    gplot2_link_exports_with(${target} "-exported_symbols_list," ${PROJECT_SOURCE_DIR}/src/gplot2.exports
                             GPLOT2_LINKER_EXPORTED_SYMBOLS_LIST)
  endif()
  if(NOT GPLOT2_LINKER_VERSION_SCRIPT AND NOT GPLOT2_LINKER_EXPORTED_SYMBOLS_LIST)
    message(WARNING "gplot2: the linker takes neither a version script nor an exported symbols list; "
                    "the shared library may export more than the six functions")
  endif()
endfunction()
