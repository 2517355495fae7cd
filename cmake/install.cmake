# The installed program: `cmake --install` lays it out under the prefix, and
# CPack's DEB generator packs the same files (scripts/package.sh).
include(GNUInstallDirs)

set(TALLYJOT_RELEASE_DATE 2026-12-17)
set(data_dir ${PROJECT_SOURCE_DIR}/data)
set(staged ${CMAKE_BINARY_DIR}/install)

file(STRINGS ${data_dir}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^tallyjot \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "data/changelog does not begin with version ${PROJECT_VERSION}: ${changelog_head}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${data_dir}/changelog ${data_dir}/dev.tallyjot.app.metainfo.xml.in ${data_dir}/tallyjot.1.in
  ${PROJECT_SOURCE_DIR}/LICENSE)

configure_file(${data_dir}/dev.tallyjot.app.metainfo.xml.in ${staged}/dev.tallyjot.app.metainfo.xml @ONLY)
configure_file(${data_dir}/tallyjot.1.in ${staged}/tallyjot.1 @ONLY)

# The copyright file in Debian's format, the licence's text as it stands in
# LICENSE; the pages carry the Inter font under its own licence.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(license_body "")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    string(APPEND license_body " .\n")
  else()
    string(APPEND license_body " ${line}\n")
  endif()
endforeach()
file(STRINGS ${data_dir}/OFL-1.1 ofl_lines)
set(ofl_body "")
foreach(line IN LISTS ofl_lines)
  if(line STREQUAL "")
    string(APPEND ofl_body " .\n")
  else()
    string(APPEND ofl_body " ${line}\n")
  endif()
endforeach()
file(WRITE ${staged}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tallyjot
Upstream-Contact: ${TALLYJOT_MAINTAINER}
Source: https://tallyjot.dev

Files: *
Copyright: 2026 ${TALLYJOT_AUTHORS}
License: Expat

Files: web/node_modules/@fontsource/inter/*
Comment: The pages built into /usr/bin/tallyjot carry the Inter font, taken
 from the npm package @fontsource/inter.
Copyright: 2016 The Inter Project Authors (https://github.com/rsms/inter)
License: OFL-1.1

License: Expat
${license_body}
License: OFL-1.1
${ofl_body}")

# Compressed as Debian's policy asks, without names or times in the header.
find_program(GZIP gzip REQUIRED)
foreach(pair "${staged}/tallyjot.1;tallyjot.1.gz" "${data_dir}/changelog;changelog.gz"
             "${PROJECT_SOURCE_DIR}/README.md;README.md.gz")
  list(GET pair 0 source)
  list(GET pair 1 name)
  add_custom_command(OUTPUT ${staged}/${name}
    COMMAND ${GZIP} -9nc ${source} > ${staged}/${name}
    DEPENDS ${source} VERBATIM)
  list(APPEND compressed ${staged}/${name})
endforeach()
add_custom_target(tallyjot_install_files ALL DEPENDS ${compressed})

# The test build's own program stays in the build folder; the shipped one
# is installed.
if(TALLYJOT_AUTOMATION)
  install(PROGRAMS $<TARGET_FILE:tallyjot_shipped> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME tallyjot)
  # Stripped as an installed target is (`--strip`, CPack).
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tallyjot\")
  endif()")
else()
  install(TARGETS tallyjot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${data_dir}/dev.tallyjot.app.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${staged}/dev.tallyjot.app.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${staged}/tallyjot.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${staged}/copyright ${staged}/changelog.gz ${staged}/README.md.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tallyjot)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallyjot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TALLYJOT_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALLYJOT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tallyjot.dev)
# The synopsis is the project's description; CPack indents these lines.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "tallyjot puts an icon in the notification area and listens for a global
shortcut. Either opens a small quick-add window: type the title, fill in
the database properties chosen during setup, write optional notes, and the
page is created through the Notion API.
.
A settings window runs the setup wizard and later the settings overview.
The Notion key is kept in the desktop's Secret Service.")
include(CPack)
