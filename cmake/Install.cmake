# Install rules and the Debian package. Included from the top-level
# CMakeLists.txt after the drimblesig target exists.
include(GNUInstallDirs)

# The page carries the version of project(); its source stays doc/drimblesig.1.
set(DRIMBLESIG_MANPAGE ${PROJECT_BINARY_DIR}/drimblesig.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/drimblesig.1 ${DRIMBLESIG_MANPAGE} @ONLY)

install(TARGETS drimblesig RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${DRIMBLESIG_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a command's completion from this directory by name.
install(FILES ${PROJECT_SOURCE_DIR}/completion/drimblesig
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian looks for the licence of a package under this name.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

set(CPACK_PACKAGE_NAME drimblesig)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "DrimbleSig developers")
set(CPACK_PACKAGE_CONTACT "DrimbleSig developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "hide a short message in a signature block of printable text")
set(CPACK_PACKAGE_DESCRIPTION
    "drimblesig packs a short message, any sequence of bytes, into a few lines\n"
    "of printable characters that can stand at the end of an e-mail or news\n"
    "article like a signature. It also finds such blocks in a whole mail or\n"
    "mailbox and recovers their messages.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "DrimbleSig developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/")
include(CPack)
