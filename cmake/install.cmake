# Installing the desktop program, also without root (`cmake --install build --prefix ~/.local`):
# the program, its menu entry, its icon and its AppStream record.
include(GNUInstallDirs)

install(TARGETS harlix-meshlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${CMAKE_SOURCE_DIR}/packaging/install_desktop_entry.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/install_desktop_entry.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/packaging/install_desktop_entry.cmake)

# The icon in every size a desktop or software centre asks for: icon.png is the drawn 16 px
# original, the larger ones are icon.svg rendered once (`rsvg-convert -w N -h N`).
set(icon_theme_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_SOURCE_DIR}/icons/icon.png DESTINATION ${icon_theme_dir}/16x16/apps RENAME com.harlix.meshlo.v2.png)
foreach(size 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/icon-${size}.png DESTINATION ${icon_theme_dir}/${size}x${size}/apps
    RENAME com.harlix.meshlo.v2.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/icons/icon.svg DESTINATION ${icon_theme_dir}/scalable/apps RENAME com.harlix.meshlo.v2.svg)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.harlix.meshlo.v2.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
