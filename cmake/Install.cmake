# Install rules. Included from the top-level CMakeLists.txt after the
# drimblesig target exists. Debian packages are built from debian/, which
# uses these rules through dh.
include(GNUInstallDirs)

# The page carries the version of project(); its source stays doc/drimblesig.1.
set(DRIMBLESIG_MANPAGE ${PROJECT_BINARY_DIR}/drimblesig.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/drimblesig.1 ${DRIMBLESIG_MANPAGE} @ONLY)

install(TARGETS drimblesig RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${DRIMBLESIG_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a command's completion from this directory by name,
# and fish from its vendor directory. zsh looks in site-functions below
# /usr/local; the Debian package moves the file to vendor-completions.
install(FILES ${PROJECT_SOURCE_DIR}/completion/drimblesig
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/completion/_drimblesig
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
install(FILES ${PROJECT_SOURCE_DIR}/completion/drimblesig.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cmake --build build --target uninstall takes it all away again, for
# instance before the Debian package is installed, whose /usr/bin/drimblesig
# the copy in /usr/local/bin would shadow.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -D DRIMBLESIG_BUILD_DIR=${PROJECT_BINARY_DIR}
          -D DRIMBLESIG_PREFIX=${CMAKE_INSTALL_PREFIX} -D DRIMBLESIG_DOCDIR=${CMAKE_INSTALL_DOCDIR}
          -D DRIMBLESIG_CONFIG=$<CONFIG> -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing what cmake --install put below \$DESTDIR${CMAKE_INSTALL_PREFIX}"
  VERBATIM)
