# The Release build, which makes the package, and RelWithDebInfo, the default
# that the tests build and package, compile and link with the flags Debian
# builds its packages with, as dpkg-buildflags gives them, immediate binding
# included: the program holds a credential and parses what the network sends.
# DEB_BUILD_MAINT_OPTIONS and DEB_*FLAGS_APPEND in the environment are
# honoured as dpkg-buildflags honours them. Debug builds keep CMake's flags,
# since fortified calls need the optimiser.
if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  return()
endif()
find_program(ZK_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

# Run in the source tree, so that its -ffile-prefix-map names that tree.
function(zk_debian_flags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env
      "DEB_BUILD_MAINT_OPTIONS=hardening=+bindnow $ENV{DEB_BUILD_MAINT_OPTIONS}"
      ${ZK_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

zk_debian_flags(CXXFLAGS zk_cxxflags)
zk_debian_flags(CPPFLAGS zk_cppflags)
zk_debian_flags(LDFLAGS zk_ldflags)
# After CMake's own flags for the build type on the command line, so that
# Debian's -O2 holds in Release too. Debian maps the source tree to ".", which
# would make the source positions in diagnostics read ./src/...; the map
# after it, which GCC takes over the earlier one, keeps them src/...
add_compile_options(${zk_cxxflags} ${zk_cppflags} -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
add_link_options(${zk_ldflags})
