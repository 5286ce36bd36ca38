# GoogleTest for a cross build: there is no prebuilt gtest for the target, so it is
# built from the googletest sources (Debian's googletest package puts them in
# /usr/src/googletest) with the cross compiler, inside this build tree.
# Defines GTest::gtest and GTest::gtest_main as find_package(GTest) would.

set(VEK_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "googletest sources to build for the cross target")
if(NOT EXISTS "${VEK_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "no googletest sources in ${VEK_GTEST_SOURCE_DIR}: "
                      "install Debian's googletest package or set VEK_GTEST_SOURCE_DIR")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory("${VEK_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

foreach(lib gtest gtest_main)
  # Its own code is not ours to warn about (the project's warning flags reach it
  # through the directory tree), and its headers count as system headers to our tests.
  target_compile_options(${lib} PRIVATE -w)
  get_target_property(inc ${lib} INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(${lib} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${inc}")
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()
