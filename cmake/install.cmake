# Installing the desktop program, also without root (`cmake --install build --prefix ~/.local`):
# the program, its manual page, its menu entry, its icons and its AppStream record.
include(GNUInstallDirs)

install(TARGETS harlix-meshlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Compresses `input` into `output` at build time as Debian's policy asks: best compression, no
# name or time stamp.
function(meshlo_gzip input output)
  get_filename_component(name ${output} NAME)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${input} ${output}
    DEPENDS ${input} VERBATIM)
  add_custom_target(gzip_${name} ALL DEPENDS ${output})
endfunction()

configure_file(${CMAKE_SOURCE_DIR}/packaging/harlix-meshlo.1.in ${CMAKE_BINARY_DIR}/packaging/harlix-meshlo.1 @ONLY)
meshlo_gzip(${CMAKE_BINARY_DIR}/packaging/harlix-meshlo.1 ${CMAKE_BINARY_DIR}/packaging/harlix-meshlo.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/harlix-meshlo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

configure_file(${CMAKE_SOURCE_DIR}/packaging/install_launch_files.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/install_launch_files.cmake @ONLY)
install(SCRIPT ${CMAKE_BINARY_DIR}/packaging/install_launch_files.cmake)

# The icon in every size a desktop or software centre asks for: icon.png is the drawn 16 px
# original, the larger ones are icon.svg rendered once (`rsvg-convert -w N -h N`).
set(icon_theme_dir ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_SOURCE_DIR}/icons/icon.png DESTINATION ${icon_theme_dir}/16x16/apps RENAME com.harlix.meshlo.v2.png)
foreach(size 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/icon-${size}.png DESTINATION ${icon_theme_dir}/${size}x${size}/apps
    RENAME com.harlix.meshlo.v2.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/icons/icon.svg DESTINATION ${icon_theme_dir}/scalable/apps RENAME com.harlix.meshlo.v2.svg)

configure_file(${CMAKE_SOURCE_DIR}/packaging/com.harlix.meshlo.v2.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/com.harlix.meshlo.v2.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/com.harlix.meshlo.v2.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
