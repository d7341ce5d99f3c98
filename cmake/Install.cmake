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
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/root/ DESTINATION .
        PATTERN ".gitkeep" EXCLUDE)
install(DIRECTORY DESTINATION Log)
install(DIRECTORY DESTINATION bin)
install(DIRECTORY DESTINATION backup)
