# Cross build for Debian 12's armhf: 32-bit ARMv7 with hardware floating
# point, as on a Raspberry Pi 2, or a later one with a 32-bit system. Needs
# crossbuild-essential-armhf and the :armhf -dev libraries;
# `cmake -DCMAKE_TOOLCHAIN_FILE=` names this file.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(zk_triplet arm-linux-gnueabihf)
set(zk_debian_arch armhf)
set(zk_qemu arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
