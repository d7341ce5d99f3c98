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

# The files the programs rewrite (the settings, the dispenser files and levels, the label
# layouts, the calibration templates) are no conffiles: the package ships them as defaults below /usr/share/zarn/defaults
# and postinst puts each in place once, when it is missing; upgrades never touch them. The
# settings files of the programs stay where the programs look for them, as links into the
# settings folder (a program folder is writable by root only).
set(ZARN_DEFAULTS /usr/share/zarn/defaults)
set(_examples ${PROJECT_SOURCE_DIR}/examples/root)
install(FILES ${_examples}/Zarn/zarn.ini DESTINATION ${ZARN_DEFAULTS} COMPONENT system EXCLUDE_FROM_ALL)
install(DIRECTORY ${_examples}/dispensers ${_examples}/Zarn/labels ${_examples}/Zarn/templates DESTINATION ${ZARN_DEFAULTS}
        COMPONENT system EXCLUDE_FROM_ALL PATTERN ".gitkeep" EXCLUDE)
foreach(link Zarn/zarn.ini Yorbex/yorbex.ini)
  get_filename_component(name ${link} NAME)
  install(CODE "
    get_filename_component(_dir \"\$ENV{DESTDIR}${ZARN_PACKAGE_ROOT}/${link}\" DIRECTORY)
    if(IS_DIRECTORY \"\${_dir}\")
      file(CREATE_LINK ../settings/${name} \"\$ENV{DESTDIR}${ZARN_PACKAGE_ROOT}/${link}\" SYMBOLIC)
    endif()" COMPONENT system EXCLUDE_FROM_ALL)
endforeach()

# Conffiles: only files the shop edits and no program rewrites.
file(WRITE ${PKG_BUILD}/conffiles "/etc/zarn/registry.ini\n${ZARN_PACKAGE_ROOT}/Zarn/units.ini\n")
set(ZARN_MAINTAINER_SCRIPTS)
foreach(script preinst postinst prerm postrm)
  configure_file(${PKG}/${script} ${PKG_BUILD}/${script} COPYONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  list(APPEND ZARN_MAINTAINER_SCRIPTS ${PKG_BUILD}/${script})
endforeach()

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
# Label printing (gLabels' batch program, CUPS' lp) and default ACLs on the data folders.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "glabels, cups-client, acl")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PKG_BUILD}/conffiles ${ZARN_MAINTAINER_SCRIPTS})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Output folder: cpack -B DIR (build.sh package uses build/package).
include(CPack)
