# Installation and the Debian package (CPack): the program in bin/, its desktop entry named after the application id,
# and the icons in the hicolor theme. `make package` builds build/wisp_<version>_<arch>.deb.
include(GNUInstallDirs)

# Installing (and packaging) needs only the program, not every test and benchmark target.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(WISP_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
configure_file(${WISP_PACKAGING_DIR}/wisp.desktop.in ${CMAKE_BINARY_DIR}/packaging/${WISP_PRODUCT_appId}.desktop @ONLY)

install(TARGETS wisp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${WISP_PRODUCT_appId}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
foreach(size 32 128 256)
  install(FILES ${WISP_PACKAGING_DIR}/icons/wisp-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${WISP_PRODUCT_appId}.png COMPONENT program)
endforeach()
install(FILES ${WISP_PACKAGING_DIR}/icons/wisp.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${WISP_PRODUCT_appId}.svg COMPONENT program)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wisp)
set(CPACK_PACKAGE_VENDOR "${WISP_PRODUCT_maker}")
set(CPACK_PACKAGE_CONTACT "${WISP_PRODUCT_maker} <support@${WISP_PRODUCT_webHost}>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IRC chat, the friendly way")
set(CPACK_PACKAGE_DESCRIPTION
    "One desktop window for several IRC networks at once: the maker's own IRCv3 network, Libera.Chat, OFTC or any other server. Passwords are kept in the system's credential store.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY wisp)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${WISP_PRODUCT_siteUrl}")
# The libraries the program links come from dpkg-shlibdeps; the rest is used at run time through D-Bus or fontconfig.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | org.freedesktop.secrets, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "notification-daemon | notify-osd")
include(CPack)
