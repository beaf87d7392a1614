# Install rules. Included from the top-level CMakeLists.txt after the
# drimblesig target exists. Debian packages are built from debian/, which
# uses these rules through dh.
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
