# Checks of the manual page, the install tree, the bash, zsh and fish
# completions, the README's transcripts and its signature line for mutt, the
# hardening of the program and the version that debian/changelog gives the
# package. They need groff (groff-base); a missing tool makes its test fail
# with a message saying so, except the optional ones named below (zsh, fish,
# mutt), whose tests skip. The Debian package itself is built and checked by
# .ci/package.
if(NOT DRIMBLESIG_TESTS)
  return()
endif()

find_program(DRIMBLESIG_GROFF groff)
find_program(DRIMBLESIG_BASH bash REQUIRED)
# A tool not found stays <NAME>-NOTFOUND, which the script reports as missing.
if(NOT DRIMBLESIG_GROFF)
  message(WARNING "groff not found: the manual page test will fail")
endif()

set(drimblesig_package_scripts ${PROJECT_SOURCE_DIR}/tests/package)

add_test(NAME package.man
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/man.sh ${DRIMBLESIG_GROFF}
                 ${DRIMBLESIG_MANPAGE} $<TARGET_FILE:drimblesig> ${PROJECT_VERSION})
add_test(NAME package.install
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/install.sh ${CMAKE_COMMAND}
                 ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                 $<IF:$<BOOL:${DRIMBLESIG_MAIL}>,with-mail,without-mail> $<CONFIG>)
add_test(NAME package.completion
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/completion.sh bash
                 ${PROJECT_SOURCE_DIR}/completion/drimblesig $<TARGET_FILE:drimblesig>)
# zsh and fish are not needed to build or use the program: without them
# these two skip, saying which one is missing.
add_test(NAME package.completion-zsh
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/completion.sh zsh
                 ${PROJECT_SOURCE_DIR}/completion/_drimblesig $<TARGET_FILE:drimblesig>)
add_test(NAME package.completion-fish
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/completion.sh fish
                 ${PROJECT_SOURCE_DIR}/completion/drimblesig.fish $<TARGET_FILE:drimblesig>)
add_test(NAME package.readme
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/readme.sh
                 ${PROJECT_SOURCE_DIR}/README.md $<TARGET_FILE:drimblesig>)
# The README's signature line for mutt, sent through mutt; skips without it.
add_test(NAME package.signature
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/signature.sh
                 ${PROJECT_SOURCE_DIR}/README.md $<TARGET_FILE:drimblesig>)
add_test(NAME package.hardening
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/hardening.sh ${CMAKE_READELF}
                 $<TARGET_FILE:drimblesig> ${DRIMBLESIG_HARDENED})
# CMake picks llvm-readelf for clang where it is installed, GNU readelf
# otherwise: where both are there, the check reads the program with both.
find_program(DRIMBLESIG_LLVM_READELF NAMES llvm-readelf)
set(drimblesig_hardening_tests package.hardening)
if(DRIMBLESIG_LLVM_READELF AND NOT DRIMBLESIG_LLVM_READELF STREQUAL CMAKE_READELF)
  add_test(NAME package.hardening-llvm-readelf
           COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/hardening.sh
                   ${DRIMBLESIG_LLVM_READELF} $<TARGET_FILE:drimblesig> ${DRIMBLESIG_HARDENED})
  list(APPEND drimblesig_hardening_tests package.hardening-llvm-readelf)
endif()
add_test(NAME package.changelog
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/changelog.sh
                 ${PROJECT_SOURCE_DIR}/debian/changelog ${PROJECT_VERSION})
set_tests_properties(package.man package.install package.completion package.completion-zsh
                     package.completion-fish package.readme package.signature
                     ${drimblesig_hardening_tests} package.changelog
                     PROPERTIES LABELS package TIMEOUT 120
                     SKIP_RETURN_CODE 77 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
# Three mails, each bounded by signature.sh for a hang only.
set_tests_properties(package.signature PROPERTIES TIMEOUT 900)

# The same checks of drimblesig-mail's page, completions and hardening.
if(NOT DRIMBLESIG_MAIL)
  return()
endif()
add_test(NAME package.mail-man
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/man.sh ${DRIMBLESIG_GROFF}
                 ${DRIMBLESIG_MAIL_MANPAGE} $<TARGET_FILE:drimblesig-mail> ${PROJECT_VERSION})
set(drimblesig_mail_completion_tests)
foreach(shell_and_file IN ITEMS bash:drimblesig-mail zsh:_drimblesig-mail
                                fish:drimblesig-mail.fish)
  string(REPLACE ":" ";" shell_and_file ${shell_and_file})
  list(GET shell_and_file 0 shell)
  list(GET shell_and_file 1 file)
  set(name package.mail-completion)
  if(NOT shell STREQUAL bash)
    string(APPEND name -${shell})
  endif()
  add_test(NAME ${name}
           COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/completion.sh ${shell}
                   ${PROJECT_SOURCE_DIR}/completion/${file} $<TARGET_FILE:drimblesig-mail>)
  list(APPEND drimblesig_mail_completion_tests ${name})
endforeach()
add_test(NAME package.mail-hardening
         COMMAND ${DRIMBLESIG_BASH} ${drimblesig_package_scripts}/hardening.sh ${CMAKE_READELF}
                 $<TARGET_FILE:drimblesig-mail> ${DRIMBLESIG_HARDENED})
set_tests_properties(package.mail-man ${drimblesig_mail_completion_tests} package.mail-hardening
                     PROPERTIES LABELS package TIMEOUT 120
                     SKIP_RETURN_CODE 77 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
