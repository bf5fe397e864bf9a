# Installing the desktop program, also without root (`cmake --install build --prefix ~/.local`):
# the program, its menu entry, its icon and its AppStream record.
include(GNUInstallDirs)

install(TARGETS harlix-meshlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(${CMAKE_SOURCE_DIR}/packaging/install_desktop_entry.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/install_desktop_entry.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/packaging/install_desktop_entry.cmake)

# The icon theme folder is named after the icon's size, read from the PNG header.
file(READ ${CMAKE_SOURCE_DIR}/icons/icon.png icon_size_hex OFFSET 16 LIMIT 8 HEX)
string(SUBSTRING ${icon_size_hex} 0 8 icon_width_hex)
string(SUBSTRING ${icon_size_hex} 8 8 icon_height_hex)
math(EXPR icon_width "0x${icon_width_hex}")
math(EXPR icon_height "0x${icon_height_hex}")
install(FILES ${CMAKE_SOURCE_DIR}/icons/icon.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${icon_width}x${icon_height}/apps
  RENAME com.harlix.meshlo.v2.png)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/com.harlix.meshlo.v2.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
