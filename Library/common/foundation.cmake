# Library/common: small shared units (ini files, formatting, dates, event loop,
# platform layers, folder utilities). Static library zcommon.
file(GLOB ZCOMMON_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
# The Qt units belong to the window layer (windows.cmake).
list(FILTER ZCOMMON_SOURCES EXCLUDE REGEX "/(QtEventLoop|QivMessageBox|QivLogDlg|SplashFrm)\\.cpp$")
add_library(zcommon STATIC ${ZCOMMON_SOURCES})
target_include_directories(zcommon PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zcommon PUBLIC Threads::Threads)
