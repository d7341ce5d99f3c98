# Library/common: small shared units (ini files, formatting, dates, event loop,
# platform layers, folder utilities). Static library zcommon.
# The Qt units are in windows/ (windows.cmake).
file(GLOB ZCOMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/core/*.cpp)
add_library(zcommon STATIC ${ZCOMMON_SOURCES})
target_include_directories(zcommon PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/core)
target_link_libraries(zcommon PUBLIC Threads::Threads)
