# Cross build for Debian 12's arm64: a Raspberry Pi 3 or later with a 64-bit
# system, and most arm routers. Needs crossbuild-essential-arm64 and the
# :arm64 -dev libraries; `cmake -DCMAKE_TOOLCHAIN_FILE=` names this file.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(zk_triplet aarch64-linux-gnu)
set(zk_debian_arch arm64)
set(zk_qemu aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
