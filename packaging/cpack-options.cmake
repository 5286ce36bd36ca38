# Run by cpack before it packages: the package is made from a release build without
# tests only (`make package` configures one).
if(NOT CPACK_VEK_BUILD_TYPE STREQUAL "Release" OR CPACK_VEK_BUILD_TESTING)
  message(FATAL_ERROR "the package is made from a release build without tests: "
          "run `make package` (build type here: '${CPACK_VEK_BUILD_TYPE}', "
          "BUILD_TESTING: ${CPACK_VEK_BUILD_TESTING})")
endif()
