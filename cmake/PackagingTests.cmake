# Checks of the manual page, the install tree, the Debian package, the bash
# completion and the hardening of the program. They need groff (groff-base)
# and dpkg-deb, dpkg-shlibdeps (dpkg-dev); a missing tool makes its test fail
# with a message saying so.
if(NOT DRIMBLESIG_TESTS)
  return()
endif()

find_program(DRIMBLESIG_GROFF groff)
find_program(DRIMBLESIG_DPKG_DEB dpkg-deb)
find_program(DRIMBLESIG_BASH bash REQUIRED)
# A tool not found stays <NAME>-NOTFOUND, which the script reports as missing.
foreach(tool IN ITEMS DRIMBLESIG_GROFF DRIMBLESIG_DPKG_DEB)
  if(NOT ${tool})
    message(WARNING "${tool} not found: the packaging tests that need it will fail")
  endif()
endforeach()

set(drimblesig_package_scripts ${PROJECT_SOURCE_DIR}/tests/package)

add_test(NAME package.man
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/man.sh ${DRIMBLESIG_GROFF}
                 ${DRIMBLESIG_MANPAGE} $<TARGET_FILE:drimblesig> ${PROJECT_VERSION})
add_test(NAME package.install
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/install.sh ${CMAKE_COMMAND}
                 ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} $<CONFIG>)
add_test(NAME package.deb
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/deb.sh ${CMAKE_CPACK_COMMAND}
                 ${DRIMBLESIG_DPKG_DEB} ${PROJECT_BINARY_DIR}/CPackConfig.cmake
                 ${PROJECT_VERSION} $<CONFIG>)
add_test(NAME package.completion
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/completion.sh
                 ${PROJECT_SOURCE_DIR}/completion/drimblesig $<TARGET_FILE:drimblesig>)
add_test(NAME package.hardening
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/hardening.sh ${CMAKE_READELF}
                 $<TARGET_FILE:drimblesig> ${DRIMBLESIG_HARDENED})
set_tests_properties(package.hardening PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(package.man package.install package.deb package.completion
                     package.hardening PROPERTIES LABELS package TIMEOUT 120)
# cpack first brings the build tree up to date (its preinstall step); alone,
# that never races with a test that runs a program it might relink.
set_tests_properties(package.deb PROPERTIES RUN_SERIAL TRUE)
