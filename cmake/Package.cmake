# The Debian package (cpack -G DEB): the installation root of `cmake --install` under
# /opt/zarn, plus the desktop and system files that live outside it (menu entry, icon,
# autostart entry, systemd unit, manual pages, registry file). Those are component
# "system", left out of a plain `cmake --install` so an installation root stays just that.
set(ZARN_PACKAGE_ROOT /opt/zarn)
set(PKG ${PROJECT_SOURCE_DIR}/packaging)
set(PKG_BUILD ${CMAKE_BINARY_DIR}/packaging)

# Manual pages are installed compressed, as Debian wants them.
set(ZARN_MAN_PAGES zarn zarn-host mubctl dcbsim yorbex)
set(ZARN_MAN_GZ)
foreach(page ${ZARN_MAN_PAGES})
  set(gz ${PKG_BUILD}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PKG_BUILD}/man
    COMMAND gzip -9n -c ${PKG}/man/${page}.1 > ${gz}
    DEPENDS ${PKG}/man/${page}.1 VERBATIM)
  list(APPEND ZARN_MAN_GZ ${gz})
endforeach()
set(ZARN_CHANGELOG_GZ ${PKG_BUILD}/changelog.gz)
add_custom_command(OUTPUT ${ZARN_CHANGELOG_GZ}
  COMMAND gzip -9n -c ${PKG}/changelog > ${ZARN_CHANGELOG_GZ}
  DEPENDS ${PKG}/changelog VERBATIM)
add_custom_target(package_files ALL DEPENDS ${ZARN_MAN_GZ} ${ZARN_CHANGELOG_GZ})

install(FILES ${ZARN_MAN_GZ} DESTINATION /usr/share/man/man1 COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PKG}/zarn.desktop DESTINATION /usr/share/applications
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PKG}/zarn-autostart.desktop DESTINATION /usr/share/zarn
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PKG}/zarn.svg DESTINATION /usr/share/icons/hicolor/scalable/apps
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PKG}/zarn.service DESTINATION /lib/systemd/system
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PKG}/registry.ini DESTINATION /etc/zarn COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PKG}/copyright ${ZARN_CHANGELOG_GZ} DESTINATION /usr/share/doc/zarn
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PKG}/lintian-overrides DESTINATION /usr/share/lintian/overrides
        RENAME zarn COMPONENT system EXCLUDE_FROM_ALL)
# The command-line programs on the PATH (they find the root from their own place).
foreach(prog Zarn/zarn bin/zarn-host bin/mubctl bin/dcbsim Yorbex/yorbex)
  get_filename_component(name ${prog} NAME)
  install(CODE "
    if(EXISTS \"\$ENV{DESTDIR}${ZARN_PACKAGE_ROOT}/${prog}\")
      file(MAKE_DIRECTORY \"\$ENV{DESTDIR}/usr/bin\")
      file(CREATE_LINK ${ZARN_PACKAGE_ROOT}/${prog} \"\$ENV{DESTDIR}/usr/bin/${name}\" SYMBOLIC)
    endif()" COMPONENT system EXCLUDE_FROM_ALL)
endforeach()

# Conffiles: the shop's settings, dispenser files, levels and maps are never overwritten by
# an upgrade. Everything the example root ships below Zarn/, dispensers/ and Config/ (but the
# message files, which are program data) is one.
file(GLOB_RECURSE _conf RELATIVE ${PROJECT_SOURCE_DIR}/examples/root
     ${PROJECT_SOURCE_DIR}/examples/root/Zarn/*
     ${PROJECT_SOURCE_DIR}/examples/root/dispensers/*
     ${PROJECT_SOURCE_DIR}/examples/root/Config/*)
set(_conffiles "/etc/zarn/registry.ini\n")
foreach(f ${_conf})
  if(NOT f MATCHES "Errormessages/" AND NOT f MATCHES "\\.gitkeep$")
    string(APPEND _conffiles "${ZARN_PACKAGE_ROOT}/${f}\n")
  endif()
endforeach()
file(WRITE ${PKG_BUILD}/conffiles "${_conffiles}")
configure_file(${PKG}/postinst ${PKG_BUILD}/postinst COPYONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
configure_file(${PKG}/postrm ${PKG_BUILD}/postrm COPYONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zarn tinting station developers")
set(CPACK_PACKAGE_CONTACT "Zarn tinting station developers <support@zarn.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dispensing manager, device library and backup tool of a tinting station")
set(CPACK_PACKAGE_DESCRIPTION "Software of a paint tinting station: the dispensing manager zarn
takes the colour-formulation program's command files, drives the dispensing
machine through the device library libmub.so over a serial line and answers
with result files; it runs in the notification area or headless as a service.
The backup tool yorbex collects logs, settings and the controller's parameters
for the service engineer. Tools for technicians and integrators: mubctl,
zarn-host and the simulated controller dcbsim.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${ZARN_PACKAGE_ROOT})
set(CPACK_INSTALL_PREFIX ${ZARN_PACKAGE_ROOT})
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified system)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PKG_BUILD}/conffiles ${PKG_BUILD}/postinst ${PKG_BUILD}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Output folder: cpack -B DIR (build.sh package uses build/package).
include(CPack)
