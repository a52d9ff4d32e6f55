# cpack -G DEB in the build folder: ngfetch_VERSION_ARCH.deb with the
# program, its manual page and its documents under /usr. The library and
# headers are for building other programs and stay out of it (cmake
# --install gives them).
set(NGFETCH_PACKAGE_MAINTAINER "ngfetch maintainers <maintainers@ngfetch.example.org>"
  CACHE STRING "The Maintainer field of the .deb, and the signer of its changelog")

set(NGFETCH_HOMEPAGE "${PROJECT_HOMEPAGE_URL}"
  CACHE STRING "The Homepage field of the .deb")

# What Debian wants beside the program in /usr/share/doc/ngfetch: the
# copyright, the changelog, and the examples of running it from cron and
# from a systemd timer.
configure_file(cmake/deb/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
configure_file(cmake/deb/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
ngfetch_gzip(${PROJECT_BINARY_DIR}/changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_target(ngfetch_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
install(FILES examples/ngfetch.cron examples/ngfetch.service examples/ngfetch.timer
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT Runtime)

set(CPACK_PACKAGE_NAME ngfetch)
set(CPACK_PACKAGE_VENDOR ngfetch)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "fetch the newest articles of a Usenet newsgroup into a file")
# The long description, in the control file's short lines.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "ngfetch speaks the client side of NNTP, plain, over TLS or with STARTTLS,"
  "logs in with AUTHINFO USER/PASS, selects one newsgroup and writes its"
  "newest articles, whole or only their headers, into one file, an mbox or a"
  "directory. It can remember what it fetched, so that the next run fetches"
  "only what is newer, and keeps a log of every run.")
set(CPACK_STRIP_FILES ON)
# Only the Runtime component goes into the package, as one package.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};ngfetch;Runtime;/")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NGFETCH_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NGFETCH_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION news)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Depends line comes from dpkg-shlibdeps (libc, libstdc++, zlib), and
# by hand the package of libssl.so.3, which the program loads when a run
# asks for TLS instead of linking it, so that dpkg-shlibdeps does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3 (>= 3.0.0)")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
