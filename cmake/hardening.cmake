# The hardening a Debian package is built with: fortified C library calls,
# the stack protector, a position-independent executable and every symbol
# bound at start-up under a read-only relocation table. The flags are
# dpkg-buildflags' own when it is installed (with hardening=+all, which
# adds -z now), so the package follows what Debian asks of the day; without
# it, the same set by hand. Fortification needs an optimising build, so a
# Debug build goes without it.
option(SYNCLOK_HARDENING "Build with Debian's hardening flags" ON)
if(NOT SYNCLOK_HARDENING OR SYNCLOK_SANITIZE OR SYNCLOK_FUZZ)
  return()
endif()

set(synclok_hardening_compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
set(synclok_hardening_link -Wl,-z,relro -Wl,-z,now)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  set(synclok_hardening_compile)
  set(synclok_hardening_link)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # Only the hardening: the optimisation and debug levels stay the build
    # type's, and the path maps would name the directory dpkg-buildflags
    # was asked in.
    foreach(flag ${flags})
      if(flag MATCHES "^-D_FORTIFY_SOURCE|^-fstack-protector|^-fstack-clash|^-fcf-protection|^-Wformat|^-Werror=format")
        list(APPEND synclok_hardening_compile ${flag})
      elseif(flag MATCHES "^-Wl,-z,")
        list(APPEND synclok_hardening_link ${flag})
      endif()
    endforeach()
  endforeach()
endif()

foreach(flag ${synclok_hardening_compile})
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(${synclok_hardening_link})
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
