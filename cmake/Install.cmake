# `cmake --install build --prefix ROOT` lays out a working installation root:
#   ROOT/Zarn/zarn, ROOT/Zarn/zarn.ini   manager and its settings file
#   ROOT/MUB/libmub.so                   device library
#   ROOT/Yorbex/yorbex                   backup tool (installed by zarn_tools/backup.cmake)
#   ROOT/backup/                         archives of the backup tool
#   ROOT/Config/...                      message files, port map, units
#   ROOT/dispensers/                     dispenser configuration (demo)
#   ROOT/Log/                            logs of all programs
#   ROOT/bin/                            command-line tools (dcbsim, mubctl, zarn-host)
# The programs install themselves from their folders; this file lays the data.
# The files the programs rewrite (the settings file, the dispenser files with their levels, the
# label layouts and table, the calibration templates) and the folders they write are component "data": a plain install has them, the Debian package
# ships them as defaults instead and puts them in place once (cmake/Package.cmake).
set(_examples ${PROJECT_SOURCE_DIR}/examples/root)
install(DIRECTORY ${_examples}/ DESTINATION .
        PATTERN ".gitkeep" EXCLUDE
        PATTERN "zarn.ini" EXCLUDE
        PATTERN "dispensers" EXCLUDE
        PATTERN "labels" EXCLUDE
        PATTERN "templates" EXCLUDE
        PATTERN "Log" EXCLUDE)
install(FILES ${_examples}/Zarn/zarn.ini DESTINATION Zarn COMPONENT data)
install(DIRECTORY ${_examples}/dispensers DESTINATION . COMPONENT data PATTERN ".gitkeep" EXCLUDE)
install(DIRECTORY ${_examples}/Zarn/labels ${_examples}/Zarn/templates DESTINATION Zarn COMPONENT data
        PATTERN ".gitkeep" EXCLUDE)
install(DIRECTORY DESTINATION bin)
install(DIRECTORY DESTINATION Log COMPONENT data)
install(DIRECTORY DESTINATION backup COMPONENT data)
