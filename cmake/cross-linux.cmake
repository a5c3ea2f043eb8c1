# Cross build for the board with Debian's cross compilers and multiarch
# -dev packages. Pick the target with -DKARVEL_TRIPLE=arm-linux-gnueabihf
# (armhf, the default) or aarch64-linux-gnu (arm64).
set(KARVEL_TRIPLE "arm-linux-gnueabihf" CACHE STRING "target triple of the cross build")
# The compiler checks read this file again: they must see the same target,
# or they reset the pkg-config search path, which is process-wide.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KARVEL_TRIPLE)
set(CMAKE_SYSTEM_NAME Linux)
if(KARVEL_TRIPLE MATCHES "^aarch64")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(KARVEL_QEMU qemu-aarch64)
else()
  set(CMAKE_SYSTEM_PROCESSOR arm)
  set(KARVEL_QEMU qemu-arm)
endif()
set(CMAKE_C_COMPILER ${KARVEL_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KARVEL_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KARVEL_TRIPLE})
# Multiarch: the target's libraries live beside the host's under /usr.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${KARVEL_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# Test binaries run under qemu-user with the host's root as the target's
# library root (the multiarch libraries are found there).
set(CMAKE_CROSSCOMPILING_EMULATOR ${KARVEL_QEMU};-L;/)
