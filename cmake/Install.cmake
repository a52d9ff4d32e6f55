# Install rules, included at the end of the top-level CMakeLists.txt. Every
# destination is relative, so CMAKE_INSTALL_PREFIX and DESTDIR move it all.
# Two components: Runtime (the program and its manual page, the .deb) and
# Development (the library, its headers and its CMake package).
include(CMakePackageConfigHelpers)

install(TARGETS ngfetch
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

# Compresses `source` into `output` (in the build folder) with the most
# compression, and without the name and time stamp that would make each
# build's bytes differ.
find_program(NGFETCH_GZIP gzip REQUIRED)
function(ngfetch_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$0\" -9nc \"$1\" >\"$2\"" ${NGFETCH_GZIP} ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

# The manual page goes in compressed, as man finds it and Debian wants it.
ngfetch_gzip(${PROJECT_SOURCE_DIR}/man/ngfetch.1 ${PROJECT_BINARY_DIR}/ngfetch.1.gz)
add_custom_target(ngfetch_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/ngfetch.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/ngfetch.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)

# The headers keep their folders, so that "nntp/NntpClient.h" resolves from
# include/ngfetch as it does from the source tree. Those that only the
# platform layer's own sources include stay behind.
install(DIRECTORY article cli log nntp output platform state
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ngfetch COMPONENT Development
  FILES_MATCHING PATTERN "*.h"
  PATTERN "TestHookState.h" EXCLUDE
  PATTERN "FileCalls.h" EXCLUDE
  PATTERN "NameLookup.h" EXCLUDE
  PATTERN "OpenSsl.h" EXCLUDE
  PATTERN "TlsSession.h" EXCLUDE
  PATTERN "TypedLine.h" EXCLUDE
  PATTERN "Waiting.h" EXCLUDE)

# The headers need C++20 in the programs that include them too.
target_compile_features(ngfetch_core PUBLIC cxx_std_20)
set_target_properties(ngfetch_core PROPERTIES EXPORT_NAME core)
install(TARGETS ngfetch_core EXPORT ngfetchTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)

set(ngfetchPackageDir ${CMAKE_INSTALL_LIBDIR}/cmake/ngfetch)
install(EXPORT ngfetchTargets NAMESPACE ngfetch::
  DESTINATION ${ngfetchPackageDir} COMPONENT Development)
configure_package_config_file(cmake/ngfetchConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ngfetchConfig.cmake
  INSTALL_DESTINATION ${ngfetchPackageDir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ngfetchConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/ngfetchConfig.cmake
  ${PROJECT_BINARY_DIR}/ngfetchConfigVersion.cmake
  DESTINATION ${ngfetchPackageDir} COMPONENT Development)
