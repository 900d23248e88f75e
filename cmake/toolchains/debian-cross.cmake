# What every cross build for a Debian 12 architecture shares, the target's
# names given by the toolchain file that includes this one: the compiler of
# crossbuild-essential-<arch>, and the target's libraries installed beside
# the host's own (multiarch), which CMake finds by their triplet.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${zk_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${zk_triplet})
# Debian 12 ships no <triplet>-pkg-config: the host's reads the target's files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${zk_triplet}/pkgconfig:/usr/share/pkgconfig)
# dpkg-buildflags gives the hardening flags of the target, and
# dpkg-architecture names the package's architecture.
set(ENV{DEB_HOST_ARCH} ${zk_debian_arch})
# Where qemu-user is installed, the test binaries run under it, at build time
# too, where the tests' cases are listed; a package build, which builds no
# test, needs no qemu.
find_program(ZK_QEMU NAMES qemu-${zk_qemu}-static qemu-${zk_qemu})
if(ZK_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZK_QEMU})
endif()
