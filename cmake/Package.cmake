# `cpack -G DEB` in the build folder makes zorvel_VERSION_ARCH.deb. The
# libraries' packages are found from what the programs link
# (dpkg-shlibdeps, Debian package dpkg-dev); what Qt loads at run time is
# named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorvel)
set(CPACK_PACKAGE_VENDOR "The Zorvel developers")
set(CPACK_PACKAGE_CONTACT "Команда Zorvel <team@zorvel.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "red-cyan anaglyph stereo pictures from two photographs")
set(CPACK_PACKAGE_DESCRIPTION
    "Zorvel makes red-cyan anaglyph pictures from two photographs of one scene,\n\
one for each eye, in a window (with a Russian interface) or from the\n\
command line with zorvel-cli, one pair or many. Zorvel Studio opens pairs\n\
and stereo camera files (MPO, JPS) and shows the result as it is adjusted.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://zorvel.example.org)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's X11 platform plugin is loaded at run time, so no linked library names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The windows' font, what opens the help page in a browser, and what shows
# the man pages (man zorvel-cli).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, xdg-utils, man-db")
include(CPack)
