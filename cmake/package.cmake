# The Debian package: `cmake --build build --target package` writes
# verdalo_VERSION_ARCH.deb into the build folder. Everything installs under /usr; the
# program finds its data in ../share/verdalo beside itself, so the package works
# whatever prefix the build was configured with.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME verdalo)
set(CPACK_PACKAGE_VENDOR "Verdalo developers")
# Whoever builds a package for others names themselves here.
# The default is a placeholder of a valid form (example.org is reserved for examples).
set(VERDALO_PACKAGE_MAINTAINER "Verdalo developers <verdalo@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${VERDALO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print several pictures on one sheet of paper")
set(CPACK_PACKAGE_DESCRIPTION
    "Verdalo (ヴェルダロ) puts up to eight pictures on a board of two columns and
four rows and prints them together on one sheet, in one of five layouts.
Pictures arrive by drag and drop, by pasting from the clipboard or as frames
grabbed from a movie; the board is saved as an HTML board page, exported as a
web page with JPEG copies, and comes back after a restart.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The first package of each program version; the changelog's entry carries the same.
set(VERDALO_PACKAGE_RELEASE 1)
set(VERDALO_PACKAGE_VERSION ${PROJECT_VERSION}-${VERDALO_PACKAGE_RELEASE})
set(VERDALO_PACKAGE_DATE "Sat, 19 Dec 2026 00:00:00 +0000")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VERDALO_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# The copyright file and the changelog that every Debian package carries.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.Debian.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/changelog.Debian > ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_SOURCE_DIR}/data/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries from the linked ones; beside them what the program loads by name or
# starts: the SVG support for its icons, the Japanese font it sets, the desktop opener
# for folders and help, Qt's own Japanese texts and Qt's WebP reader. The player decodes through Qt's FFmpeg media backend, which comes
# with libqt6multimedia6; the GStreamer plugins serve Qt's other backend
# (QT_MEDIA_BACKEND=gstreamer) and are recommended, as is Wayland support.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, fonts-noto-cjk, xdg-utils, qt6-translations-l10n, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav, qt6-wayland")

include(CPack)
