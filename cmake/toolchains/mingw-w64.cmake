# Windows (x86_64) with Debian's mingw-w64 toolchain, the posix thread
# model, run under wine. Statically linked, so that no runtime DLL needs to
# be found; ctest runs the tests through wine, in a wine prefix of the
# build's own (made at the first run), quietly.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Appended: a host may name roots of its own (where it installed gplot2).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# Debian's wine64 package puts its loader here, without the wine wrapper.
find_program(GPLOT2_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(GPLOT2_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine ${GPLOT2_WINE})
  # Wine maps a page of every process at a fixed address; with the address
  # space randomised, something else sometimes lies there already, and that
  # process fails to start (_popen fails, or cmd.exe cannot start
  # gnuplot.exe). Without randomisation, where the machine allows it (a
  # container may not), every start finds the address free.
  find_program(GPLOT2_SETARCH setarch)
  if(GPLOT2_SETARCH)
    execute_process(COMMAND ${GPLOT2_SETARCH} -R true RESULT_VARIABLE no_aslr OUTPUT_QUIET ERROR_QUIET)
    if(no_aslr EQUAL 0)
      list(PREPEND CMAKE_CROSSCOMPILING_EMULATOR ${GPLOT2_SETARCH} -R)
    endif()
  endif()
endif()
