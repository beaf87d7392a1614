# Removes what cmake --install puts below the prefix (and $DESTDIR), with the
# documentation directory once it is empty. The names come from the install
# rules themselves: the build tree is installed once more into a scratch
# directory, so nothing depends on an install_manifest.txt that a later
# install elsewhere may have overwritten; that file is kept as it was.
# Run by the uninstall target with DRIMBLESIG_BUILD_DIR, DRIMBLESIG_PREFIX,
# DRIMBLESIG_DOCDIR and DRIMBLESIG_CONFIG set.
set(destdir "$ENV{DESTDIR}")
set(scratch "${DRIMBLESIG_BUILD_DIR}/uninstall-scratch")
set(manifest "${DRIMBLESIG_BUILD_DIR}/install_manifest.txt")
if(EXISTS "${manifest}")
  file(READ "${manifest}" kept_manifest)
endif()

file(REMOVE_RECURSE "${scratch}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${scratch}
          ${CMAKE_COMMAND} --install ${DRIMBLESIG_BUILD_DIR} --prefix ${DRIMBLESIG_PREFIX}
          --config ${DRIMBLESIG_CONFIG}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(DEFINED kept_manifest)
  file(WRITE "${manifest}" "${kept_manifest}")
else()
  file(REMOVE "${manifest}")
endif()
if(NOT status EQUAL 0)
  file(REMOVE_RECURSE "${scratch}")
  message(FATAL_ERROR "cannot list the installed files (build the project first):\n${output}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${scratch}" "${scratch}/*")
file(REMOVE_RECURSE "${scratch}")
foreach(name IN LISTS installed)
  set(path "${destdir}/${name}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    file(REMOVE "${path}")
    message(STATUS "Removed: ${path}")
  endif()
endforeach()

if(IS_ABSOLUTE "${DRIMBLESIG_DOCDIR}")
  set(docdir "${destdir}${DRIMBLESIG_DOCDIR}")
else()
  set(docdir "${destdir}${DRIMBLESIG_PREFIX}/${DRIMBLESIG_DOCDIR}")
endif()
file(GLOB left LIST_DIRECTORIES true "${docdir}/*" "${docdir}/.*")
if(IS_DIRECTORY "${docdir}" AND NOT left)
  file(REMOVE_RECURSE "${docdir}")
  message(STATUS "Removed: ${docdir}")
endif()
