# GMP for WebAssembly, from Debian's gmp source package: its portable C code
# (no assembly), 32-bit limbs, the page's optimisation (C has no exceptions
# to build in). The build takes a minute or two, up to half an hour on a
# loaded machine, mostly its configure script, so the library is kept in a
# folder named after the flags and built only where that folder has none:
# CI keeps it between runs, a build tree keeps it in the tree.
set(drimblesig_gmp_flags ${drimblesig_web_code_flags})
list(JOIN drimblesig_gmp_flags " " drimblesig_gmp_cflags)
set(drimblesig_gmp_configure --host=none --disable-assembly --enable-static --disable-shared
    "CFLAGS=${drimblesig_gmp_cflags}")
string(MD5 drimblesig_gmp_key "${drimblesig_gmp_configure}")
string(SUBSTRING ${drimblesig_gmp_key} 0 12 drimblesig_gmp_key)
set(drimblesig_gmp_prefix ${DRIMBLESIG_WEB_GMP_CACHE}/gmp-wasm-${drimblesig_gmp_key})
set(drimblesig_gmp_library ${drimblesig_gmp_prefix}/lib/libgmp.a)

add_library(drimblesig_web_gmp STATIC IMPORTED GLOBAL)
set_target_properties(drimblesig_web_gmp PROPERTIES IMPORTED_LOCATION ${drimblesig_gmp_library})
file(MAKE_DIRECTORY ${drimblesig_gmp_prefix}/include)
target_include_directories(drimblesig_web_gmp SYSTEM INTERFACE ${drimblesig_gmp_prefix}/include)

if(EXISTS ${drimblesig_gmp_library} AND EXISTS ${drimblesig_gmp_prefix}/include/gmp.h)
  message(STATUS "GMP for WebAssembly: ${drimblesig_gmp_prefix}")
  return()
endif()

# The source: a tree given, or Debian's package fetched with apt.
set(DRIMBLESIG_WEB_GMP_SOURCE "" CACHE PATH
    "A gmp source tree that web/fetch-gmp unpacked (by default it is fetched)")
if(DRIMBLESIG_WEB_GMP_SOURCE)
  set(drimblesig_gmp_download "")
  set(drimblesig_gmp_source ${DRIMBLESIG_WEB_GMP_SOURCE})
else()
  set(drimblesig_gmp_download bash ${CMAKE_CURRENT_SOURCE_DIR}/fetch-gmp
      ${CMAKE_CURRENT_BINARY_DIR}/gmp-source)
  set(drimblesig_gmp_source ${CMAKE_CURRENT_BINARY_DIR}/gmp-source/gmp)
endif()
find_program(DRIMBLESIG_EMCONFIGURE emconfigure REQUIRED)
find_program(DRIMBLESIG_EMMAKE emmake REQUIRED)
find_program(DRIMBLESIG_MAKE NAMES make gmake REQUIRED)
include(ProcessorCount)
ProcessorCount(drimblesig_cores)
if(drimblesig_cores EQUAL 0)
  set(drimblesig_cores 2)
endif()

include(ExternalProject)
ExternalProject_Add(drimblesig_gmp_build
  SOURCE_DIR ${drimblesig_gmp_source}
  BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/gmp-build
  INSTALL_DIR ${drimblesig_gmp_prefix}
  DOWNLOAD_COMMAND ${drimblesig_gmp_download}
  CONFIGURE_COMMAND ${DRIMBLESIG_EMCONFIGURE} <SOURCE_DIR>/configure --prefix=<INSTALL_DIR>
                    ${drimblesig_gmp_configure}
  BUILD_COMMAND ${DRIMBLESIG_EMMAKE} ${DRIMBLESIG_MAKE} -j${drimblesig_cores}
  INSTALL_COMMAND ${DRIMBLESIG_MAKE} install
  BUILD_BYPRODUCTS ${drimblesig_gmp_library}
  LOG_DIR ${CMAKE_CURRENT_BINARY_DIR}/gmp-log
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
# Its configure script is silent for most of the build: the first words say
# what is coming and where to follow it.
ExternalProject_Add_Step(drimblesig_gmp_build announce
  COMMAND ${CMAKE_COMMAND} -E echo
          "GMP for WebAssembly is built once, from Debian's gmp source package, into ${drimblesig_gmp_prefix}: a minute or two, up to half an hour on a loaded machine, most of it in its configure script, which writes its progress into ${CMAKE_CURRENT_BINARY_DIR}/gmp-log/drimblesig_gmp_build-configure-out.log (then -build- and -install-out.log)"
  DEPENDEES mkdir DEPENDERS download INDEPENDENT TRUE)
add_dependencies(drimblesig_web_gmp drimblesig_gmp_build)
