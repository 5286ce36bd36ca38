# The Windows package: vek-<version>-win64.zip with the program, the README, the manual
# page as plain text and the licence, all text with CR LF line ends as Windows editors
# want them. `make package-windows` builds it from a release cross build without tests;
# the tools are the build machine's (groff, col, zip).
find_program(VEK_GROFF groff)
find_program(VEK_COL col)
find_program(VEK_ZIP zip)
set(VEK_WINDOWS_STAGE ${CMAKE_BINARY_DIR}/win64)
set(VEK_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/vek-${PROJECT_VERSION}-win64.zip)

if(VEK_GROFF AND VEK_COL AND VEK_ZIP)
  set(strip_step)
  if(CMAKE_STRIP)
    set(strip_step COMMAND ${CMAKE_STRIP} ${VEK_WINDOWS_STAGE}/vek.exe)
  endif()
  # The manual as the terminal shows it, overstrikes gone (col -b) and tabs as blanks.
  add_custom_command(OUTPUT ${VEK_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VEK_WINDOWS_STAGE} ${VEK_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VEK_WINDOWS_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vek> ${VEK_WINDOWS_STAGE}/vek.exe
    ${strip_step}
    COMMAND sh -c "'${VEK_GROFF}' -man -Tascii '${PROJECT_SOURCE_DIR}/doc/vek.1' | '${VEK_COL}' -bx | sed 's/$/\\r/' > '${VEK_WINDOWS_STAGE}/vek.txt'"
    COMMAND sh -c "sed 's/$/\\r/' '${PROJECT_SOURCE_DIR}/README.md' > '${VEK_WINDOWS_STAGE}/README.txt'"
    COMMAND sh -c "sed 's/$/\\r/' '${PROJECT_SOURCE_DIR}/LICENSE' > '${VEK_WINDOWS_STAGE}/LICENSE.txt'"
    COMMAND ${CMAKE_COMMAND} -E chdir ${VEK_WINDOWS_STAGE} ${VEK_ZIP} -q -X ${VEK_WINDOWS_ZIP} vek.exe README.txt vek.txt LICENSE.txt
    DEPENDS vek doc/vek.1 README.md LICENSE
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Packing ${VEK_WINDOWS_ZIP}"
    VERBATIM)
  add_custom_target(package_windows DEPENDS ${VEK_WINDOWS_ZIP})
else()
  add_custom_target(package_windows
    COMMAND ${CMAKE_COMMAND} -E echo "package_windows needs groff, col and zip (Debian: groff-base bsdextrautils zip)"
    COMMAND false)
endif()
