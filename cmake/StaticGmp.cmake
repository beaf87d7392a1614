# Sets DRIMBLESIG_GMP_STATIC_IS_PIC: whether a position-independent program
# that makes the program's GMP calls links against the static library
# without text relocations (-z text refuses them).
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)
cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_INCLUDES ${DRIMBLESIG_GMP_INCLUDE_DIR})
set(CMAKE_REQUIRED_LIBRARIES ${DRIMBLESIG_GMP_STATIC_LIBRARY})
set(CMAKE_REQUIRED_FLAGS -fPIE)
set(CMAKE_REQUIRED_LINK_OPTIONS -pie -Wl,-z,text)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([[
#include <gmp.h>
int main(int argc, char**) {
  unsigned char digits[48] = {static_cast<unsigned char>(argc)};
  mp_limb_t limbs[48];
  mp_size_t size = mpn_set_str(limbs, digits, 40, 94);
  return static_cast<int>(mpn_get_str(digits, 94, limbs, size));
}]] DRIMBLESIG_GMP_STATIC_IS_PIC)
cmake_pop_check_state()
if(NOT DRIMBLESIG_GMP_STATIC_IS_PIC)
  message(STATUS "The static GMP is not position-independent: linking GMP as a shared library")
endif()
