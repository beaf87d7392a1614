# The sources of the ground floor and of the codec core, the one list that
# every build compiling them includes: the main build and the web page's.
# The codec converts long blocks on GMP, or byte by byte without it.
set(drimblesig_base_sources
  ${CMAKE_CURRENT_LIST_DIR}/base/text_lines.cc
)
set(drimblesig_codec_sources
  ${CMAKE_CURRENT_LIST_DIR}/codec/number.cc
  ${CMAKE_CURRENT_LIST_DIR}/codec/arithmetic.cc
  ${CMAKE_CURRENT_LIST_DIR}/codec/used_bound.cc
  ${CMAKE_CURRENT_LIST_DIR}/codec/block_number.cc
  ${CMAKE_CURRENT_LIST_DIR}/codec/block_size.cc
  ${CMAKE_CURRENT_LIST_DIR}/codec/scan.cc
  ${CMAKE_CURRENT_LIST_DIR}/codec/quoted.cc
  ${CMAKE_CURRENT_LIST_DIR}/codec/prescan.cc
  ${CMAKE_CURRENT_LIST_DIR}/codec/flowed.cc
  ${CMAKE_CURRENT_LIST_DIR}/codec/block_reader.cc
  ${CMAKE_CURRENT_LIST_DIR}/codec/decode.cc
  ${CMAKE_CURRENT_LIST_DIR}/codec/encode.cc
)
set(drimblesig_codec_gmp_sources
  ${CMAKE_CURRENT_LIST_DIR}/codec/gmp_memory.cc
  ${CMAKE_CURRENT_LIST_DIR}/codec/gmp_convert.cc
)
set(drimblesig_codec_no_gmp_sources
  ${CMAKE_CURRENT_LIST_DIR}/codec/no_gmp.cc
)
