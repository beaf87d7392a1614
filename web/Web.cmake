# The web page (web/): the codec core in WebAssembly, built by emscripten in
# a build of its own beside this one, and the page around it, into web/ of
# this build tree: cmake --build build --target web. With -DDRIMBLESIG_WEB=ON
# the page is built with the programs, and ctest runs its tests in a browser
# (label web); where emscripten, node or chromium is missing, those tests
# are skipped with the reason, as other tests are without their tools.
option(DRIMBLESIG_WEB "Build the web page with the programs, and test it in a browser" OFF)
find_program(DRIMBLESIG_EMCMAKE emcmake)
find_program(DRIMBLESIG_ESBUILD esbuild)
find_program(DRIMBLESIG_TEST_NODE node)
find_program(DRIMBLESIG_CHROMIUM NAMES chromium chromium-browser)
set(drimblesig_web_missing "")
foreach(tool IN ITEMS "EMCMAKE;emscripten" "ESBUILD;esbuild" "TEST_NODE;node" "CHROMIUM;chromium")
  list(GET tool 0 variable)
  list(GET tool 1 name)
  if(NOT DRIMBLESIG_${variable})
    list(APPEND drimblesig_web_missing ${name})
  endif()
endforeach()
list(JOIN drimblesig_web_missing ", " drimblesig_web_missing_text)
if(DRIMBLESIG_WEB AND DRIMBLESIG_TESTS AND drimblesig_web_missing)
  add_test(NAME web.page COMMAND ${CMAKE_COMMAND} -E echo
           "[  SKIPPED ] the web page's tests need ${drimblesig_web_missing_text}, not found")
  set_tests_properties(web.page PROPERTIES LABELS web SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  add_test(NAME extension.roundcube COMMAND ${CMAKE_COMMAND} -E echo
           "[  SKIPPED ] the extension's tests need ${drimblesig_web_missing_text}, not found")
  set_tests_properties(extension.roundcube PROPERTIES LABELS extension
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
set(DRIMBLESIG_WEB_GMP_CACHE "${PROJECT_BINARY_DIR}/web-gmp" CACHE PATH
    "Where GMP built for WebAssembly is kept, and built when it is not there yet")
set(DRIMBLESIG_WEB_DIR ${PROJECT_BINARY_DIR}/web)
set(DRIMBLESIG_NPM_DIR ${PROJECT_BINARY_DIR}/npm)

# What the page's build needs beyond emscripten and node: make and groff,
# and, for the first build, which fetches Debian's gmp source package and
# builds it for WebAssembly, apt and dpkg-source. Where the page is built
# with the programs, configure stops here with the Debian package of each
# that is missing, rather than the build deep in its output.
if(DRIMBLESIG_WEB AND NOT drimblesig_web_missing)
  set(drimblesig_web_tools make:make groff:groff-base)
  file(GLOB drimblesig_web_gmp_built ${DRIMBLESIG_WEB_GMP_CACHE}/gmp-wasm-*/lib/libgmp.a)
  if(NOT drimblesig_web_gmp_built)
    list(APPEND drimblesig_web_tools apt-get:apt dpkg-source:dpkg-dev)
  endif()
  set(drimblesig_web_lacks "")
  foreach(tool IN LISTS drimblesig_web_tools)
    string(REPLACE ":" ";" tool ${tool})
    list(GET tool 0 tool_name)
    list(GET tool 1 tool_package)
    find_program(DRIMBLESIG_WEB_TOOL_${tool_name} ${tool_name})
    if(NOT DRIMBLESIG_WEB_TOOL_${tool_name})
      list(APPEND drimblesig_web_lacks "${tool_name} (Debian package ${tool_package})")
    endif()
  endforeach()
  if(drimblesig_web_lacks)
    list(JOIN drimblesig_web_lacks ", " drimblesig_web_lacks)
    message(FATAL_ERROR "the web page (-DDRIMBLESIG_WEB=ON) needs ${drimblesig_web_lacks}, "
                        "not found; install it, or leave -DDRIMBLESIG_WEB=ON out")
  endif()
endif()

# The browser extension on the page's ES module (web/extension): an unpacked
# folder and a zip for each of Chromium and Firefox in extension/ of this
# build tree: cmake --build build --target extension. It is built with the
# page, and its tests on a web mail reader run with the page's (label
# extension).
set(DRIMBLESIG_EXTENSION_DIR ${PROJECT_BINARY_DIR}/extension)
file(GLOB drimblesig_extension_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/extension/*.js
     ${PROJECT_SOURCE_DIR}/web/extension/*.html ${PROJECT_SOURCE_DIR}/web/extension/*.css
     ${PROJECT_SOURCE_DIR}/web/extension/*.json)
set(drimblesig_extension_all "")
if(DRIMBLESIG_WEB AND NOT drimblesig_web_missing)
  set(drimblesig_extension_all ALL)
endif()
if(DRIMBLESIG_TEST_NODE)
  add_custom_target(extension ${drimblesig_extension_all}
    COMMAND ${DRIMBLESIG_TEST_NODE} ${PROJECT_SOURCE_DIR}/web/tools/extension.mjs
            ${PROJECT_SOURCE_DIR}/web/extension ${DRIMBLESIG_WEB_DIR} ${DRIMBLESIG_EXTENSION_DIR}
            ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}/LICENSE
    DEPENDS ${drimblesig_extension_sources} ${PROJECT_SOURCE_DIR}/web/tools/extension.mjs
    COMMENT "Putting the browser extension together in ${DRIMBLESIG_EXTENSION_DIR}"
    VERBATIM)
else()
  add_custom_target(extension
    COMMAND ${CMAKE_COMMAND} -E echo "the browser extension is put together by node, which is not found"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
add_dependencies(extension web)

if(NOT DRIMBLESIG_EMCMAKE OR NOT DRIMBLESIG_ESBUILD)
  add_custom_target(web
    COMMAND ${CMAKE_COMMAND} -E echo "the web page needs emscripten's emcmake and esbuild, not both found"
    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()

# Debian's emscripten runs its JavaScript tools on node with Debian's node
# modules, which a node from elsewhere does not look for by itself.
# The build of its own has a make of its own, which takes no jobs from
# this one's, and a target of its own, which takes none of the host's
# compiler flags (a Debian package build's hardening, say).
set(drimblesig_web_env ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=CFLAGS --unset=CXXFLAGS
    --unset=CPPFLAGS --unset=LDFLAGS)
if(EXISTS /usr/share/nodejs)
  list(APPEND drimblesig_web_env NODE_PATH=/usr/share/nodejs)
endif()
set(drimblesig_web_exclude EXCLUDE_FROM_ALL ON)
if(DRIMBLESIG_WEB AND NOT drimblesig_web_missing)
  set(drimblesig_web_exclude "")
endif()

include(ProcessorCount)
ProcessorCount(drimblesig_web_jobs)
if(drimblesig_web_jobs EQUAL 0)
  set(drimblesig_web_jobs 2)
endif()

include(ExternalProject)
ExternalProject_Add(web
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/web
  BINARY_DIR ${PROJECT_BINARY_DIR}/web-build
  CONFIGURE_COMMAND ${drimblesig_web_env} ${DRIMBLESIG_EMCMAKE} ${CMAKE_COMMAND}
                    -S <SOURCE_DIR> -B <BINARY_DIR> -DCMAKE_BUILD_TYPE=Release
                    -DDRIMBLESIG_SOURCE=${PROJECT_SOURCE_DIR} -DDRIMBLESIG_WEB_OUT=${DRIMBLESIG_WEB_DIR}
                    -DDRIMBLESIG_NPM_OUT=${DRIMBLESIG_NPM_DIR} -DDRIMBLESIG_VERSION=${PROJECT_VERSION}
                    -DDRIMBLESIG_WEB_GMP_CACHE=${DRIMBLESIG_WEB_GMP_CACHE}
                    -DDRIMBLESIG_WERROR=${DRIMBLESIG_WERROR}
                    "-DDRIMBLESIG_MANPAGES=${DRIMBLESIG_MANPAGE}$<SEMICOLON>${DRIMBLESIG_MAIL_MANPAGE}"
  BUILD_COMMAND ${drimblesig_web_env} ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel ${drimblesig_web_jobs}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON
  ${drimblesig_web_exclude})

if(DRIMBLESIG_WEB AND DRIMBLESIG_TESTS AND NOT drimblesig_web_missing)
  add_subdirectory(${PROJECT_SOURCE_DIR}/web/tests ${PROJECT_BINARY_DIR}/web-tests)
  add_subdirectory(${PROJECT_SOURCE_DIR}/web/extension/tests ${PROJECT_BINARY_DIR}/extension-tests)
endif()
