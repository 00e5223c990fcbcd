# Cross-builds the programs for 64-bit ARM Linux with Debian's
# g++-aarch64-linux-gnu; the tests run under qemu-user
# (qemu-user-static), the programs they start too.
#   cmake -S . -B build-arm64 -DCMAKE_BUILD_TYPE=Release \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(target_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${target_triple}-gcc)
set(CMAKE_CXX_COMPILER ${target_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${target_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator finds the target's C library and dynamic loader in Debian's
# cross root. An absolute path, since the test harness starts it itself.
find_program(KVA2ZEB_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(KVA2ZEB_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KVA2ZEB_QEMU_AARCH64} -L
                                    /usr/${target_triple})
endif()
