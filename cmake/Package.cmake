# cpack -G DEB in the build folder: ngfetch_VERSION_ARCH.deb with the
# program and its manual page under /usr. The library and headers are for
# building other programs and stay out of it (cmake --install gives them).
set(NGFETCH_PACKAGE_MAINTAINER "ngfetch maintainers <root@localhost>"
  CACHE STRING "The Maintainer field of the .deb")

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
set(CPACK_DEBIAN_PACKAGE_SECTION news)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Depends line comes from dpkg-shlibdeps: libc, libstdc++, OpenSSL, zlib.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
