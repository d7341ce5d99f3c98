# library: the device library libmub.so (eight C exports, everything else hidden), its core
# as a static library for unit tests, and mubctl, which drives the library like the manager.
set(MUBCORE_LIBS qivlink interfacecodes qivlog zcommon)
if(TARGET mubproto)
  list(APPEND MUBCORE_LIBS mubproto mubfeatures)
endif()

add_library(mubcore STATIC
  ${CMAKE_CURRENT_LIST_DIR}/core/CommandRewriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/Dispenser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/DispenserWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/ServiceLogic.cpp)
target_include_directories(mubcore PUBLIC ${CMAKE_CURRENT_LIST_DIR}/core)
target_link_libraries(mubcore PUBLIC ${MUBCORE_LIBS} ${CMAKE_DL_LIBS})
set_target_properties(mubcore PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# The library's windows (service window, position, emergency-stop and progress windows) on
# Qt Widgets; without them the dispensers use the headless forms of DispenserWindows.
if(ZARN_WITH_WINDOWS)
  add_library(mubwindows STATIC
    ${CMAKE_CURRENT_LIST_DIR}/windows/FDispenserWindows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/ServiceFrm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/FPCSAckForm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/FNotStop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows/SimpleSplashFrm.cpp)
  target_include_directories(mubwindows PUBLIC ${CMAKE_CURRENT_LIST_DIR}/windows)
  set_target_properties(mubwindows PROPERTIES AUTOMOC ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(mubwindows PUBLIC mubcore zwindows Qt6::Widgets)
  target_compile_definitions(mubwindows PUBLIC MUB_WITH_WINDOWS)
endif()

add_library(mub SHARED ${CMAKE_CURRENT_LIST_DIR}/Mub.cpp)
target_link_libraries(mub PRIVATE mubcore)
if(ZARN_WITH_WINDOWS)
  target_link_libraries(mub PRIVATE mubwindows)
endif()
set_target_properties(mub PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
# Symbols of the static libraries linked in stay inside the library; only the exports show
# (also no unique template symbols, which would keep the library loaded after dlclose).
target_link_options(mub PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
  -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/libmub.map)
set_target_properties(mub PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/libmub.map)
install(TARGETS mub LIBRARY DESTINATION MUB)

add_executable(mubctl ${CMAKE_CURRENT_LIST_DIR}/tools/mubctl.cpp)
target_include_directories(mubctl PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(mubctl PRIVATE interfacecodes zcommon ${CMAKE_DL_LIBS})
add_dependencies(mubctl mub)
install(TARGETS mubctl DESTINATION bin)
