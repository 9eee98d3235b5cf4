# The Debian package of the installation (CPack's DEB generator): after a build, `cmake --build
# BUILD --target package`, or `cpack` in BUILD, writes glowpeek_VERSION_ARCH.deb into BUILD.

# Packaging and installing take what the build made and never build first, so that the package
# tests can run beside the other tests without rebuilding anything under them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME glowpeek)
set(CPACK_PACKAGE_VENDOR "The Glowpeek authors")
set(CPACK_PACKAGE_CONTACT "The Glowpeek authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for high-dynamic-range pictures")
set(CPACK_PACKAGE_DESCRIPTION
  "Glowpeek shows a Radiance RGBE or BMP picture as an angular light probe or a
latitude-longitude panorama seen through a virtual camera, or as the flat picture.
The keyboard turns, zooms, brightens and darkens the view, and saves the picture
or the view as a PNG file.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_STRIP_FILES ON)
# Depends from the shared libraries that the program links (dpkg-shlibdeps, in dpkg-dev), after
# what Qt loads at run time and dpkg-shlibdeps therefore cannot see: the SVG icon engine that
# draws the window icon.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Native Wayland windows; without it the program opens its window through X11. shared-mime-info
# builds the MIME database from /usr/share/mime/packages, where the package puts the type of
# Radiance pictures; its dpkg trigger on that folder rebuilds it whenever the package is
# installed or removed, so the package needs no maintainer scripts of its own.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, shared-mime-info")
include(CPack)
