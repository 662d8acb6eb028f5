# The Linux download: one .deb of both programs, written by `cpack -G DEB` (script/package),
# laid out as Debian lays out a package: manual pages made from each program's --help and the
# sections in linux/man, the desktop entry and its icons, the Linux user guide with its examples, a Debian changelog and a
# machine-readable copyright file. dpkg-shlibdeps declares the libraries the programs link
# (Qt 6, pugixml, zlib...), so `apt install ./ferrowind_VERSION_amd64.deb` brings them.
# SOURCE_DATE_EPOCH fixes its times; everything generated here is gzip'd without a name or time.
include(GNUInstallDirs)
set(_linux ${PROJECT_SOURCE_DIR}/linux)
set(_out ${PROJECT_BINARY_DIR}/linux)
set(_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/ferrowind)
# Where the package puts everything, whatever the build's own install prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
file(MAKE_DIRECTORY ${_out})

install(TARGETS ferrowind-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(_programs ferrowind-cli)
if(TARGET ferrowind)
  install(TARGETS ferrowind RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  list(APPEND _programs ferrowind)
endif()
# Stripped as Debian strips: the compilers' notes (.comment, .note) go with the symbols.
foreach(program ${_programs})
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)")
endforeach()

# One manual page per program, from its own --help (and each command's): they cannot drift.
set(_pages)
foreach(program ${_programs})
  set(_others ${_programs})
  list(REMOVE_ITEM _others ${program})
  set(_see_also)
  foreach(other ${_others})
    list(APPEND _see_also --see-also ${other})
  endforeach()
  # Written by hand beside the help: the exit status where the help has none, the files, examples.
  set(_sections)
  if(program STREQUAL ferrowind)
    list(APPEND _sections ${_linux}/man/ferrowind.status.roff)
  endif()
  list(APPEND _sections ${_linux}/man/files.roff ${_linux}/man/${program}.examples.roff)
  set(_section_args)
  foreach(section ${_sections})
    list(APPEND _section_args --section ${section})
  endforeach()
  add_custom_command(
    OUTPUT ${_out}/${program}.1.gz
    COMMAND python3 ${_linux}/man_page.py $<TARGET_FILE:${program}> ${_linux}/changelog ${_out}/${program}.1.gz
            ${_see_also} --guide ${CPACK_PACKAGING_INSTALL_PREFIX}/${_doc}/README.txt.gz ${_section_args}
    DEPENDS ${program} ${_linux}/man_page.py ${_linux}/changelog ${_sections}
    VERBATIM)
  list(APPEND _pages ${_out}/${program}.1.gz)
endforeach()
# The guide here is the Linux one; docs/guide/README.txt is the Windows download's.
foreach(text changelog:${_linux}/changelog README.txt:${_linux}/README.txt)
  string(REPLACE ":" ";" text ${text})
  list(GET text 0 name)
  list(GET text 1 source)
  add_custom_command(OUTPUT ${_out}/${name}.gz
                     COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${source} ${_out}/${name}.gz
                     DEPENDS ${source} VERBATIM)
  list(APPEND _pages ${_out}/${name}.gz)
endforeach()
add_custom_target(ferrowind_package_files ALL DEPENDS ${_pages})
install(FILES ${_out}/ferrowind-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET ferrowind)
  install(FILES ${_out}/ferrowind.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${_linux}/ferrowind.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  foreach(size 16 32 48)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/ferrowind-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps RENAME ferrowind.png)
  endforeach()
endif()

# The copyright notice is the one the Windows programs carry, less its "Copyright ©".
string(REGEX REPLACE "^Copyright © " "" FERROWIND_COPYRIGHT_NOTICE "${FERROWIND_COPYRIGHT}")
configure_file(${_linux}/copyright.in ${_out}/copyright @ONLY)
install(FILES ${_out}/copyright ${_out}/changelog.gz ${_out}/README.txt.gz DESTINATION ${_doc})
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide/ferrowind.ini ${PROJECT_SOURCE_DIR}/docs/guide/exclude.txt
        DESTINATION ${_doc}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ferrowind)
set(CPACK_PACKAGE_VENDOR "${FERROWIND_COMPANY}")
set(CPACK_PACKAGE_CONTACT "${FERROWIND_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "publishes a build of an application for its updater")
# CPack puts the summary above it as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A release engineer points Ferrowind at a folder of built files and at the
previous release's manifest, app.xml. It writes a new app.xml into the test
and the product publishing folders and packs every new or changed file into
a ZIP archive of its own, in the layout the application's updater reads, with
a full package of the whole release for first installs.

The package holds the publisher dialog (ferrowind, Qt) and the command line
for build servers (ferrowind-cli: publish, verify, upload to the release
server's folder, promote).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The dialog speaks Chinese: without a CJK font its labels are boxes, and without Qt's
# translations Qt's own buttons (Yes, No, OK) stay English.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
include(CPack)
