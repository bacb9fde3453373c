# Installing SYNCLOK like a Linux tool: the programs, their manual pages,
# the systemd units with their options file, the chrony snippet, the bash
# completion, the default settings file and the documents; and the Debian
# package made of the same rules by CPack (`make deb`).
#
# Nothing here is needed to build, run the demo or run the unit tests: the
# manual pages are plain roff (configured for the version), and the tools
# the checks of the installed tree need (man, systemd-analyze, dpkg-deb,
# lintian) are used by the tests labelled "dist" only.
include(GNUInstallDirs)

set(SYNCLOK_MAINTAINER "SYNCLOK maintainers <maintainers@users.noreply.c-seed-074e6ccc.example>"
    CACHE STRING "The package's maintainer")

# The changelog is the package's history: its latest entry must be this
# version, or the package would claim another.
file(STRINGS ${CMAKE_SOURCE_DIR}/dist/changelog changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^synclok \\(([^)]*)\\)" _ "${changelog_top}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "dist/changelog: the latest entry is '${CMAKE_MATCH_1}', the project is ${PROJECT_VERSION}: "
                      "add an entry for ${PROJECT_VERSION}")
endif()

# The manual pages with the version in their footer, in a man1/man5 tree
# that `man -l` and MANPATH can use in the build directory, and gzipped
# for installing.
set(SYNCLOK_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/dist)
set(man_pages man1/synclok.1 man1/synclok-sim.1 man5/KS360.DAT.5)
set(man_gz)
foreach(page ${man_pages})
  get_filename_component(name ${page} NAME)
  configure_file(${CMAKE_SOURCE_DIR}/man/${name}.in ${SYNCLOK_MAN_DIR}/${page} @ONLY)
  set(gz ${CMAKE_BINARY_DIR}/dist/${name}.gz)
  add_custom_command(OUTPUT ${gz} COMMAND gzip -9nc ${SYNCLOK_MAN_DIR}/${page} > ${gz}
                     DEPENDS ${SYNCLOK_MAN_DIR}/${page} VERBATIM)
  list(APPEND man_gz ${gz})
endforeach()
set(changelog_gz ${CMAKE_BINARY_DIR}/dist/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz} COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/dist/changelog > ${changelog_gz}
                   DEPENDS ${CMAKE_SOURCE_DIR}/dist/changelog VERBATIM)
add_custom_target(synclok_docs ALL DEPENDS ${man_gz} ${changelog_gz})

install(TARGETS synclok synclok-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(gz ${man_gz})
  string(REGEX MATCH "[0-9]\\.gz$" section ${gz})
  string(SUBSTRING ${section} 0 1 section)
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
# One file per command, so that bash-completion finds each by its name.
foreach(command synclok synclok-sim)
  install(FILES completion/synclok.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME ${command})
endforeach()
install(FILES dist/KS360.DAT DESTINATION ${CMAKE_INSTALL_DATADIR}/synclok)
install(FILES README.md dist/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES dist/chrony-synclok.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The units and the options file name the installed program and the
# options file by their paths (the udev rule goes beside the units), which are known only when installing
# (`cmake --install --prefix`, CPack): the rules run then.
set(SYNCLOK_UNITS synclok.service synclok.timer synclok-chrony.service synclok-chrony.timer)
install(CODE "set(SYNCLOK_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
set(SYNCLOK_STAGING_DIR \"${CMAKE_BINARY_DIR}/dist/units\")
set(SYNCLOK_UNITS \"${SYNCLOK_UNITS}\")")
install(SCRIPT cmake/install_units.cmake)

# The Debian package. The prefix is /usr, the options file /etc's; the
# units live in /lib/systemd/system, where Debian keeps the packages'
# units.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME synclok)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SYNCLOK_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set the clock from a dial-up telephone time service")
set(CPACK_PACKAGE_DESCRIPTION
    "SYNCLOK drives a Hayes-command modem on a serial port, dials a telephone
time service, reads its time code and sets the computer's clock at the
on-time mark, or hands the measurement to chronyd. It has a full-screen
text interface with a live clock, a manual terminal and a settings editor,
systemd units and timers for unattended calls, and synclok-sim, a
simulated modem and service for trying it without a telephone line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS chrony)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The units are not conffiles: administrators change them with
# `systemctl edit`. The options file is the one conffile.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/dist/debian/conffiles
    ${CMAKE_SOURCE_DIR}/dist/debian/postinst ${CMAKE_SOURCE_DIR}/dist/debian/postrm)
include(CPack)

# The checks of what is installed, in the normal build only: they test the
# tree and the package, which the sanitizers do not change.
if(NOT SYNCLOK_SANITIZE)
  set(dist_tests
      "Dist.ManPages|tests/dist/man_test.sh|${CMAKE_BINARY_DIR}|${SYNCLOK_MAN_DIR}|${PROJECT_VERSION}"
      "Dist.Completion|tests/dist/completion_test.sh|${CMAKE_BINARY_DIR}|${CMAKE_SOURCE_DIR}/completion/synclok.bash"
      "Dist.UnitsVerify|tests/dist/units_test.sh|${CMAKE_BINARY_DIR}|${CMAKE_SOURCE_DIR}/dist|${SYNCLOK_MAN_DIR}"
      "Dist.Install|tests/dist/install_test.sh|${CMAKE_BINARY_DIR}|${CMAKE_SOURCE_DIR}"
      "Dist.Package|tests/dist/package_test.sh|${CMAKE_BINARY_DIR}|${PROJECT_VERSION}"
      "Dist.DemoBuildsOnlyPrograms|tests/dist/demo_build_test.sh|${CMAKE_SOURCE_DIR}")
  foreach(spec ${dist_tests})
    string(REPLACE "|" ";" spec "${spec}")
    list(POP_FRONT spec name script)
    add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/${script} ${spec})
    set_tests_properties(${name} PROPERTIES LABELS dist TIMEOUT 300)
  endforeach()
  # Both install into the build tree's staging; one at a time.
  set_tests_properties(Dist.Install Dist.Package PROPERTIES RESOURCE_LOCK synclok_install)
endif()
