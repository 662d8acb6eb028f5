# The Linux download: one .deb of both programs and the README, written by `cpack -G DEB`
# (script/package). dpkg-shlibdeps declares the libraries they link (Qt 6, pugixml, zlib...),
# so `apt install ./ferrowind_VERSION_amd64.deb` brings them. SOURCE_DATE_EPOCH fixes its times.
include(GNUInstallDirs)
install(TARGETS ferrowind-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET ferrowind)
  install(TARGETS ferrowind RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/ferrowind)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ferrowind)
set(CPACK_PACKAGE_VENDOR "${FERROWIND_COMPANY}")
set(CPACK_PACKAGE_CONTACT "${FERROWIND_COMPANY}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "publishes a build of an application for its updater")
set(CPACK_PACKAGE_DESCRIPTION
    "A publisher dialog (Qt) and ferrowind-cli: write the updater's app.xml manifests and one ZIP archive per new or changed file into the test and product folders.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The dialog speaks Chinese: without a CJK font its labels are boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
