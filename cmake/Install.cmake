include(CMakePackageConfigHelpers)

install(TARGETS gplot2 EXPORT gplot2Targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(GPLOT2_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/gplot2)
install(EXPORT gplot2Targets NAMESPACE gplot2:: DESTINATION ${GPLOT2_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/gplot2Config.cmake.in
  ${PROJECT_BINARY_DIR}/gplot2Config.cmake INSTALL_DESTINATION ${GPLOT2_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/gplot2ConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/gplot2Config.cmake ${PROJECT_BINARY_DIR}/gplot2ConfigVersion.cmake
  DESTINATION ${GPLOT2_CMAKE_DIR})

# pkg-config: a static library also needs the thread library it uses.
if(BUILD_SHARED_LIBS)
  set(GPLOT2_PC_LIBS_PRIVATE "-pthread")
  set(GPLOT2_PC_LIBS "-lgplot2")
else()
  set(GPLOT2_PC_LIBS_PRIVATE "")
  set(GPLOT2_PC_LIBS "-lgplot2 -pthread")
endif()
# Relative to the .pc file, so that `cmake --install --prefix` anywhere works.
file(RELATIVE_PATH GPLOT2_PC_TO_PREFIX "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig"
  "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" GPLOT2_PC_TO_PREFIX "${GPLOT2_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/gplot2.pc.in ${PROJECT_BINARY_DIR}/gplot2.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/gplot2.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# A distribution's tooling installs the license and the changelog in its own
# way (Debian's as copyright and changelog.gz), and a second copy is a fault
# there: they are left to an option, and to the component "docs", which the
# CPack package takes.
set(GPLOT2_DOCS_COMPONENT COMPONENT docs EXCLUDE_FROM_ALL)
if(GPLOT2_INSTALL_DOCS)
  set(GPLOT2_DOCS_COMPONENT "")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  ${GPLOT2_DOCS_COMPONENT})

# cpack -G DEB: a development package of the header, the static library, the
# CMake package and the .pc file. A shared build offers no package: a
# runtime package would need a name for each soname and a symbols file.
if(BUILD_SHARED_LIBS)
  return()
endif()
set(GPLOT2_PACKAGE_MAINTAINER "gplot2 developers <gplot2@example.org>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")
set(CPACK_PACKAGE_NAME libgplot2-dev)
set(CPACK_PACKAGE_VENDOR "gplot2")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})  # a host's own project version is not gplot2's
set(CPACK_PACKAGE_CONTACT "${GPLOT2_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "A small C++ library that a program links in to draw line graphs of numeric
series with gnuplot: one gnuplot process per plot, through a pipe, with the
data in temporary two-column files that are removed when the plot is
closed. Six functions, no dependency beyond the C++ standard library and
POSIX. This package holds the header, the static library and the files
that CMake's find_package and pkg-config read.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gnuplot-nox | gnuplot")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Debian keeps a package's copyright and changelog under the package's own
# name, the changelog in its own format: the script puts them there.
set(CPACK_GPLOT2_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_GPLOT2_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianDocs.cmake)
# Everything the install puts, and the docs, which DebianDocs.cmake moves.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};gplot2;ALL;/" "${PROJECT_BINARY_DIR};gplot2;docs;/")
# Reproducible as built: the files' times and the archive's are those of the
# commit, unless SOURCE_DATE_EPOCH says otherwise (read when cpack runs).
set(CPACK_GPLOT2_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/SourceDate.cmake)
include(CPack)
