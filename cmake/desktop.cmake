# The desktop program build/harlix-meshlo: GTK 3, WebKitGTK 4.1, dbusmenu (the tray menu), keybinder.
pkg_check_modules(DESKTOP_DEPS REQUIRED IMPORTED_TARGET
  gtk+-3.0 webkit2gtk-4.1 dbusmenu-gtk3-0.4 keybinder-3.0 x11)

# The default window icon, compiled in as bytes.
set(MESHLO_ICON_SOURCE ${CMAKE_BINARY_DIR}/generated/default_icon_png.cpp)
add_custom_command(
  OUTPUT ${MESHLO_ICON_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/icons/icon.png -DOUTPUT=${MESHLO_ICON_SOURCE}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_icon.cmake.in
  DEPENDS ${CMAKE_SOURCE_DIR}/icons/icon.png ${CMAKE_SOURCE_DIR}/cmake/embed_icon.cmake.in
  COMMENT "Embedding the default window icon")

file(GLOB desktop_sources CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/framework/gtk/*.cpp ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_library(meshlo_desktop STATIC ${desktop_sources} ${MESHLO_ICON_SOURCE})
target_link_libraries(meshlo_desktop PUBLIC meshlo_core PkgConfig::DESKTOP_DEPS)
target_precompile_headers(meshlo_desktop PRIVATE ${MESHLO_COMMON_HEADERS} <gtk/gtk.h>)

add_executable(harlix-meshlo ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(harlix-meshlo PRIVATE meshlo_desktop)
