# Run by cpack before it packages: the package is made from a release build without
# tests only (`make package` configures one), and with dpkg-shlibdeps at hand.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(NOT CPACK_VEK_BUILD_TYPE STREQUAL "Release" OR CPACK_VEK_BUILD_TESTING)
    message(FATAL_ERROR "the package is made from a release build without tests: "
            "run `make package` (build type here: '${CPACK_VEK_BUILD_TYPE}', "
            "BUILD_TESTING: ${CPACK_VEK_BUILD_TESTING})")
  endif()
  find_program(VEK_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT VEK_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "the package's dependencies come from dpkg-shlibdeps: "
            "sudo apt-get install dpkg-dev")
  endif()
endif()
