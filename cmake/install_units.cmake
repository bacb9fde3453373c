# Runs at install time (cmake --install, CPack): installs the systemd units
# and the options file with the paths of this install. The units in dist/
# name /usr/bin/synclok and /etc/default/synclok, the package's paths; an
# install under another prefix gets its own. As GNUInstallDirs does, the
# prefix /usr puts the options file in /etc, and its units and udev rule
# go where Debian's packages keep theirs.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc_dir /etc)
  set(unit_dir /lib/systemd/system)
  set(udev_dir /lib/udev/rules.d)
else()
  set(etc_dir ${CMAKE_INSTALL_PREFIX}/etc)
  set(unit_dir ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
  set(udev_dir ${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d)
endif()

file(MAKE_DIRECTORY ${SYNCLOK_STAGING_DIR})
set(staged)
foreach(unit ${SYNCLOK_UNITS})
  file(READ ${SYNCLOK_SOURCE_DIR}/dist/${unit} text)
  string(REPLACE "/usr/bin/synclok" "${CMAKE_INSTALL_PREFIX}/bin/synclok" text "${text}")
  string(REPLACE "/etc/default/synclok" "${etc_dir}/default/synclok" text "${text}")
  file(WRITE ${SYNCLOK_STAGING_DIR}/${unit} "${text}")
  list(APPEND staged ${SYNCLOK_STAGING_DIR}/${unit})
endforeach()
file(INSTALL DESTINATION ${unit_dir} TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES ${staged})
file(INSTALL DESTINATION ${etc_dir}/default TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES ${SYNCLOK_SOURCE_DIR}/dist/synclok.default RENAME synclok)
file(INSTALL DESTINATION ${udev_dir} TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
     FILES ${SYNCLOK_SOURCE_DIR}/dist/60-synclok-serial.rules)
