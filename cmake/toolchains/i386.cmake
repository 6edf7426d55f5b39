# Cross build for 32-bit x86, which this machine runs itself: "env" stands
# in for an emulator, so that ctest runs the tests as for the others.
# Statically linked, like them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR env)
