# SPDX-License-Identifier: MIT
# What an install puts where, and the Debian package that CPack makes of it
# (`bash scripts/dev package`). Tests, benchmarks and tools install nothing.

set(QUILLCAST_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillcast)
set(QUILLCAST_APP_ID org.quillcast.Quillcast)

# The manual page and the Debian changelog, compressed as Debian keeps them: gzip -n leaves the
# time out, so two builds of the same sources give the same package.
find_program(QUILLCAST_SCDOC scdoc)
set(QUILLCAST_MANUAL_PAGE ${PROJECT_BINARY_DIR}/quillcast.1)
set(docs ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > changelog.Debian.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
if(QUILLCAST_SCDOC)
  add_custom_command(OUTPUT ${QUILLCAST_MANUAL_PAGE} ${QUILLCAST_MANUAL_PAGE}.gz
    COMMAND ${QUILLCAST_SCDOC} < ${PROJECT_SOURCE_DIR}/resources/quillcast.1.scd > quillcast.1
    COMMAND gzip -9n -c quillcast.1 > quillcast.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/quillcast.1.scd
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  list(APPEND docs ${QUILLCAST_MANUAL_PAGE}.gz)
  install(FILES ${QUILLCAST_MANUAL_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "scdoc was not found, so the manual page is not built: install Debian's "
                  "scdoc package (bash scripts/install-deps does).")
endif()
add_custom_target(quillcast_docs ALL DEPENDS ${docs})

install(TARGETS quillcast RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Where QUILLCAST_MODULE_DIR tells the program to look once installed.
install(TARGETS quillcast_browser LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/quillcast)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/help
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quillcast)
# AppStream wants the desktop entry named after the component; the window gives the same name
# to the desktop, which matches its windows to the entry by it.
install(FILES ${PROJECT_SOURCE_DIR}/resources/quillcast.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${QUILLCAST_APP_ID}.desktop)
install(FILES ${PROJECT_SOURCE_DIR}/resources/quillcast.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/resources/${QUILLCAST_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/quillcast.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quillcast)
# The user timer that announces what changed every hour, and its service; neither is enabled:
# the user turns the timer on (Settings tab, or systemctl --user enable --now).
set(QUILLCAST_PROGRAM_PATH ${CMAKE_INSTALL_FULL_BINDIR}/quillcast)
configure_file(${PROJECT_SOURCE_DIR}/resources/systemd/quillcast-announce.service.in
               ${PROJECT_BINARY_DIR}/quillcast-announce.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quillcast-announce.service
              ${PROJECT_SOURCE_DIR}/resources/systemd/quillcast-announce.timer
        DESTINATION lib/systemd/user)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.Debian.gz
        DESTINATION ${QUILLCAST_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quillcast)

# The hardening Debian builds its packages with: fortified libc calls wherever the optimiser
# runs (the sanitizers bring their own checks), and a read-only GOT in what is shipped.
target_compile_definitions(quillcast_settings INTERFACE
  $<$<AND:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,$<NOT:$<OR:$<BOOL:${QUILLCAST_SANITIZE}>,$<BOOL:${QUILLCAST_SANITIZE_THREAD}>>>>:_FORTIFY_SOURCE=2>)
target_link_options(quillcast PRIVATE LINKER:-z,relro,-z,now)
target_link_options(quillcast_browser PRIVATE LINKER:-z,relro,-z,now)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillcast)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Quillcast developers <maintainers@quillcast.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "announce blog updates to ping services")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillcast tells blog search engines and directories that a blog has new posts.
It calls weblogUpdates.ping on a list of XML-RPC endpoints, submits the blog to
web ping services through their web forms in an embedded browser view, and can
send IndexNow notices and WebSub publish requests. Every ping is recorded with
the service's verdict.
.
The command quillcast ping does the same from a deploy script, without a
display.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quillcast.example.org/)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the program and its module link, as dpkg-shlibdeps reads them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What is loaded at run time by name and so escapes dpkg-shlibdeps:
# - qt6-qpa-plugins: Qt's platform plugins beyond the ones libqt6gui6 carries (on Debian 12 it
#   carries xcb and offscreen itself), so that the window finds a display plugin on every
#   release, wherever the split falls;
# - libqt6svg6: the SVG icon engine and image plugin, which draw the window's icon;
# - ca-certificates: the authorities that libcurl checks HTTPS endpoints against.
# libqt6webenginecore6-bin, which holds QtWebEngineProcess, the helper process every page of the
# browser view runs in, is not listed: Debian's symbols file of libQt6WebEngineCore names it
# beside the library, so dpkg-shlibdeps adds it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, ca-certificates")

# Checked when CPack runs: a package needs the prefix /usr at configure time, since the program
# carries the folder of its browser module from then.
set(CPACK_QUILLCAST_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_QUILLCAST_MANUAL_PAGE ${QUILLCAST_SCDOC})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackagingCheck.cmake)

include(CPack)
