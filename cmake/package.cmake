# The DEB package of what install.cmake installs, into build/package:
# `cpack --config build/CPackConfig.cmake`. Its dependencies come from dpkg-shlibdeps.
# Uses meshlo_gzip from install.cmake, included before this file.
set(MESHLO_PACKAGE_MAINTAINER "Harlix <packages@harlix.example>" CACHE STRING
    "The package's maintainer: a name and an e-mail address, as in \"Name <address>\"")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME harlix-meshlo-v2)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Harlix)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MESHLO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "AI coding agent in a transparent, always-on-top desktop overlay")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Harlix Meshlo puts an AI coding agent on the screen: a full-screen, transparent\n"
  "overlay with chat, terminal and file panels over whatever is open beneath it.\n"
  "The agent runtime is found on the system or installed by the program, and works\n"
  "in an approved workspace folder. Super+H, the tray icon, the desktop's\n"
  "application actions or a second start show and hide the overlay.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The desktop entry's actions run gapplication.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libglib2.0-bin")
include(CPack)

# The package's own documents, where Debian keeps them.
set(package_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${package_doc_dir})
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
meshlo_gzip(${CMAKE_BINARY_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${package_doc_dir})
