# Installation layout and the Debian package. Paths follow GNUInstallDirs
# under CMAKE_INSTALL_PREFIX (and DESTDIR); the package installs under /usr.
# The systemd units always go to lib/systemd/system below the prefix, which
# systemd reads for the prefixes /usr and /usr/local.
include(GNUInstallDirs)
# Directories get Debian's mode whatever the umask of the install, so the
# package's directories are never writable by their group.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS zonekeeper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's, or `cmake --install --strip`) also drops
# the compilers' notes, as Debian's dh_strip does: nothing reads them.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND [[${CMAKE_STRIP}]] --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zonekeeper\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
")

# Debian ships manual pages and changelogs compressed; -n keeps the archive
# byte-identical from one build to the next. Builds `output`.gz from `source`.
find_program(ZK_GZIP gzip REQUIRED)
function(zk_add_gzipped target source output)
  add_custom_command(
    OUTPUT ${output}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}
    COMMAND ${ZK_GZIP} -9nf ${output}
    DEPENDS ${source}
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output}.gz)
endfunction()
set(zk_man_page ${CMAKE_CURRENT_BINARY_DIR}/man/zonekeeper.1)
zk_add_gzipped(zonekeeper_man ${PROJECT_SOURCE_DIR}/docs/zonekeeper.1 ${zk_man_page})
install(FILES ${zk_man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/zonekeeper.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zonekeeper)

# The service names the program by its installed path, which depends on the
# prefix given at install time, so the path is put in while installing. The
# unit is written straight to its destination: concurrent installs from one
# build tree share no file.
set(zk_unit_dir lib/systemd/system)
# The timer comes first, so that its install makes the units' directory with
# the mode above before the service is written into it.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zonekeeper.timer DESTINATION ${zk_unit_dir})
install(CODE "
  file(READ [[${PROJECT_SOURCE_DIR}/packaging/zonekeeper.service]] zk_unit)
  string(REPLACE [[ExecStart=/usr/bin/zonekeeper]]
    \"ExecStart=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/zonekeeper\" zk_unit \"\${zk_unit}\")
  set(zk_path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${zk_unit_dir}/zonekeeper.service\")
  message(STATUS \"Installing: \${zk_path}\")
  file(WRITE \"\${zk_path}\" \"\${zk_unit}\")
  file(CHMOD \"\${zk_path}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${zk_path}\")
")

# The network hook starts a run when the network changes; the dispatchers'
# hooks that call it belong in the system's /etc, outside any prefix, and
# name /usr/libexec, so they are installed only with the prefix /usr, as the
# package is. Their modes are set here, not taken from the checkout, because
# NetworkManager skips a script that is writable by its group.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/network-hook
  DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/zonekeeper)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL /usr)
    foreach(zk_hook
        networkmanager:NetworkManager/dispatcher.d
        networkd-dispatcher:networkd-dispatcher/routable.d
        ppp:ppp/ip-up.d
        ppp:ppp/ipv6-up.d)
      string(REPLACE : \";\" zk_hook \"\${zk_hook}\")
      list(GET zk_hook 0 zk_source)
      list(GET zk_hook 1 zk_dir)
      file(INSTALL \"${PROJECT_SOURCE_DIR}/packaging/hooks/\${zk_source}\"
        DESTINATION /etc/\${zk_dir} RENAME zonekeeper
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
          WORLD_READ WORLD_EXECUTE)
    endforeach()
  endif()
")

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The licence in Debian's machine-readable form, and the history of the
# package.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(zk_changelog ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog.Debian)
zk_add_gzipped(zonekeeper_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog ${zk_changelog})
install(FILES ${zk_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where lintian looks for the package's own verdicts on its findings.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zonekeeper)
install(FILES
    ${PROJECT_SOURCE_DIR}/examples/config.json
    ${PROJECT_SOURCE_DIR}/examples/api-key.json
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES
    ${PROJECT_SOURCE_DIR}/schema/config.schema.json
    ${PROJECT_SOURCE_DIR}/schema/api-key.schema.json
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/schema)

# The Debian package: `cpack -G DEB` in the build tree. The install above
# runs with DESTDIR set to CPack's staging directory and the prefix /usr, so
# the service's ExecStart reads /usr/bin/zonekeeper.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zonekeeper)
set(CPACK_PACKAGE_CONTACT "The zonekeeper developers <maintainers@zonekeeper.org>")
# The first packaging of each version; packaging/changelog names the same.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The architecture the binary is built for: the host's, or in a cross build
# the one the toolchain file names to dpkg-architecture (DEB_HOST_ARCH).
find_program(ZK_DPKG_ARCHITECTURE dpkg-architecture REQUIRED)
execute_process(COMMAND ${ZK_DPKG_ARCHITECTURE} -qDEB_HOST_ARCH
  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
# libcurl and OpenSSL bring no trust roots of their own; every request checks
# the provider's certificate against the system bundle.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A one-shot program for a systemd timer or cron: each run learns the network's
public IPv4 address and IPv6 prefix from two echo services and creates or
updates the configured hosts' A and AAAA records through the Cloudflare API.
The package adds the system user zonekeeper, the directory /etc/zonekeeper
for config.json and api-key.json, zonekeeper.timer (not enabled), and hooks
for NetworkManager, networkd-dispatcher and ppp that start a run when a
connection comes up while the timer is enabled.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/conffiles
  ${PROJECT_SOURCE_DIR}/packaging/postinst
  ${PROJECT_SOURCE_DIR}/packaging/prerm
  ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
