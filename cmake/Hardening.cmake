# Release hardening of the program: fortified libc calls, stack protector,
# read-only relocations bound at start, position-independent executable.
# Only optimised configurations get it, since fortification needs the
# optimiser; sanitizer and fuzz builds go without, because fortified calls
# hide the real ones from AddressSanitizer. Distribution builds pass their own
# flags and switch this off.
# DRIMBLESIG_HARDENED is a generator expression that is 1 where it applies.
option(DRIMBLESIG_HARDENING "Harden the Release and RelWithDebInfo builds" ON)
set(DRIMBLESIG_HARDENED 0)
if(NOT DRIMBLESIG_HARDENING OR DRIMBLESIG_SANITIZE OR DRIMBLESIG_SANITIZE_THREAD OR DRIMBLESIG_FUZZ)
  return()
endif()

# -U first: some compilers already define a level of their own.
set(drimblesig_hardening_compile -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fPIE)
set(drimblesig_hardening_link -pie -Wl,-z,relro,-z,now)
set(DRIMBLESIG_HARDENED $<CONFIG:Release,RelWithDebInfo>)
set(drimblesig_hardened_programs drimblesig)
set(drimblesig_hardened_libraries ${drimblesig_libraries})
if(DRIMBLESIG_MAIL)
  list(APPEND drimblesig_hardened_programs drimblesig-mail)
  list(APPEND drimblesig_hardened_libraries drimblesig_mail)
endif()
foreach(target IN ITEMS ${drimblesig_hardened_libraries} ${drimblesig_hardened_programs})
  target_compile_options(${target} PRIVATE "$<${DRIMBLESIG_HARDENED}:${drimblesig_hardening_compile}>")
endforeach()
foreach(program IN ITEMS ${drimblesig_hardened_programs})
  target_link_options(${program} PRIVATE "$<${DRIMBLESIG_HARDENED}:${drimblesig_hardening_link}>")
endforeach()
