# The Debian package: the program in usr/bin, the compressed manual page, the copyright
# file and the change log; the shared-library dependencies as dpkg-shlibdeps finds them. `make package`
# builds it from a release build without tests; cpack refuses any other build.
set(VEK_PACKAGE_MAINTAINER "The VEK developers <vek@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The VEK developers")
set(CPACK_PACKAGE_CONTACT "${VEK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sort the lines of a text file on column keys")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vek_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The synopsis line comes from the summary above; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VEK sorts the lines of a text file on up to 50 column keys, ascending or
descending, optionally ignoring the case of a to z. It reads a named file or
standard input and writes a named file or standard output, with CR LF line
ends. What does not fit in memory is sorted in runs, kept in emulated expanded
memory or in work files, and merged; with /I it prints the plan of the sort
instead.")

# Read by cpack (packaging/cpack-options.cmake) to refuse a debug or test build.
set(CPACK_VEK_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
set(CPACK_VEK_BUILD_TESTING "${BUILD_TESTING}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake)

include(CPack)
