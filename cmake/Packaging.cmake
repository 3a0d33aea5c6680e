# SPDX-License-Identifier: MIT
# What an install puts where, and the Debian package that CPack makes of it
# (`bash scripts/dev package`). Tests, benchmarks and tools install nothing.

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
  # The window program's page is the command's, which the window's package depends on.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/quillcast-window.1.gz
    COMMAND echo .so man1/quillcast.1 | gzip -9n -c > quillcast-window.1.gz
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  list(APPEND docs ${QUILLCAST_MANUAL_PAGE}.gz ${PROJECT_BINARY_DIR}/quillcast-window.1.gz)
else()
  message(WARNING "scdoc was not found, so the manual page is not built: install Debian's "
                  "scdoc package (bash scripts/install-deps does).")
endif()
add_custom_target(quillcast_docs ALL DEPENDS ${docs})

# Two packages from the one build: quillcast-command (component command), the headless program
# and what it needs on a server, and quillcast (component window), the window program and its
# browser view, desktop entry and help, which needs the first. The headless program is
# /usr/bin/quillcast; it hands the window and web forms to /usr/bin/quillcast-window, which
# keeps the layout it finds its help page by (../share/quillcast/help beside its folder).
# Strips an installed binary as Debian's packages are stripped, the compiler's .comment section
# too, when CPack asks for stripped files.
function(quillcast_strip path component)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${path}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
endfunction()
# Both programs are installed under other names than their build names (build/src/quillcast is
# the window's, for the tests and `bash scripts/dev run`), so as files, which this strips.
function(quillcast_install_program target name component)
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${name}
          COMPONENT ${component})
  quillcast_strip(${CMAKE_INSTALL_BINDIR}/${name} ${component})
endfunction()
quillcast_install_program(quillcast_command quillcast command)
if(QUILLCAST_SCDOC)
  install(FILES ${QUILLCAST_MANUAL_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT command)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/resources/quillcast.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quillcast
        COMPONENT command)
# The systemd units, none enabled: the user's hourly timer and its service (the user turns the
# timer on in the Settings tab, or with systemctl --user enable --now), and the listener's
# socket and service, as a user's units and as the server's.
set(QUILLCAST_PROGRAM_PATH ${CMAKE_INSTALL_FULL_BINDIR}/quillcast)
set(systemd ${PROJECT_SOURCE_DIR}/resources/systemd)
configure_file(${systemd}/quillcast-announce.service.in
               ${PROJECT_BINARY_DIR}/quillcast-announce.service @ONLY)
configure_file(${systemd}/quillcast-listen.service.in
               ${PROJECT_BINARY_DIR}/systemd/user/quillcast-listen.service @ONLY)
configure_file(${systemd}/system/quillcast-listen.service.in
               ${PROJECT_BINARY_DIR}/systemd/system/quillcast-listen.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quillcast-announce.service
              ${systemd}/quillcast-announce.timer
              ${PROJECT_BINARY_DIR}/systemd/user/quillcast-listen.service
              ${systemd}/quillcast-listen.socket
        DESTINATION lib/systemd/user COMPONENT command)
install(FILES ${PROJECT_BINARY_DIR}/systemd/system/quillcast-listen.service
              ${systemd}/system/quillcast-listen.socket
        DESTINATION lib/systemd/system COMPONENT command)

quillcast_install_program(quillcast quillcast-window window)
if(QUILLCAST_SCDOC)
  install(FILES ${PROJECT_BINARY_DIR}/quillcast-window.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT window)
endif()
# Where QUILLCAST_MODULE_DIR tells the program to look once installed.
install(TARGETS quillcast_browser LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/quillcast
        COMPONENT window)
quillcast_strip(${CMAKE_INSTALL_LIBDIR}/quillcast/libquillcast_browser.so window)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/help
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quillcast COMPONENT window)
# AppStream wants the desktop entry named after the component; the window gives the same name
# to the desktop, which matches its windows to the entry by it.
install(FILES ${PROJECT_SOURCE_DIR}/resources/quillcast.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${QUILLCAST_APP_ID}.desktop
        COMPONENT window)
install(FILES ${PROJECT_SOURCE_DIR}/resources/quillcast.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
install(FILES ${PROJECT_SOURCE_DIR}/resources/${QUILLCAST_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)

# Each package has its copyright, changelog and lintian overrides, under its own name.
foreach(component command window)
  if(component STREQUAL command)
    set(package quillcast-command)
  else()
    set(package quillcast)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
                ${PROJECT_BINARY_DIR}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/${package}.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
          COMPONENT ${component})
endforeach()

# The hardening Debian builds its packages with: fortified libc calls wherever the optimiser
# runs (the sanitizers bring their own checks), and a read-only GOT in what is shipped.
target_compile_definitions(quillcast_settings INTERFACE
  $<$<AND:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>,$<NOT:$<OR:$<BOOL:${QUILLCAST_SANITIZE}>,$<BOOL:${QUILLCAST_SANITIZE_THREAD}>>>>:_FORTIFY_SOURCE=2>)
target_link_options(quillcast PRIVATE LINKER:-z,relro,-z,now)
target_link_options(quillcast_command PRIVATE LINKER:-z,relro,-z,now)
target_link_options(quillcast_browser PRIVATE LINKER:-z,relro,-z,now)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillcast)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Quillcast developers <maintainers@quillcast.example.org>")
# One package for each component, the window's depending on the command's of its version.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL command window)
set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME quillcast-command)
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME quillcast)
set(CPACK_DEBIAN_COMMAND_DESCRIPTION
    "announce blog updates to ping services, without a window
Quillcast tells blog search engines and directories that a blog has new posts.
The command quillcast ping calls weblogUpdates.ping on a list of XML-RPC
endpoints and can send IndexNow notices and WebSub publish requests; every ping
is recorded with the service's verdict. quillcast listen announces a blog the
moment it pings, and an hourly systemd timer announces what changed.
.
This package holds the command alone, for servers and deploy scripts: it needs
no display and no Qt GUI library. The package quillcast adds the window.")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "announce blog updates to ping services, in a window
Quillcast tells blog search engines and directories that a blog has new posts.
Its window calls weblogUpdates.ping on a list of XML-RPC endpoints, submits the
blog to web ping services through their web forms in an embedded browser view,
and can send IndexNow notices and WebSub publish requests. Every ping is
recorded with the service's verdict.
.
This package holds the window, its browser view and help; the command comes
with quillcast-command.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://quillcast.example.org/)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs and the module link, as dpkg-shlibdeps reads them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What is loaded at run time by name and so escapes dpkg-shlibdeps:
# - ca-certificates: the authorities that libcurl checks HTTPS endpoints against;
# - qt6-qpa-plugins: Qt's platform plugins beyond the ones libqt6gui6 carries (on Debian 12 it
#   carries xcb and offscreen itself), so that the window finds a display plugin on every
#   release, wherever the split falls;
# - libqt6svg6: the SVG icon engine and image plugin, which draw the window's icon.
# libqt6webenginecore6-bin, which holds QtWebEngineProcess, the helper process every page of the
# browser view runs in, is not listed: Debian's symbols file of libQt6WebEngineCore names it
# beside the library, so dpkg-shlibdeps adds it.
set(QUILLCAST_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_COMMAND_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS
    "quillcast-command (= ${QUILLCAST_DEBIAN_VERSION}), qt6-qpa-plugins, libqt6svg6")

# Checked when CPack runs: a package needs the prefix /usr at configure time, since the program
# carries the folder of its browser module from then.
set(CPACK_QUILLCAST_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_QUILLCAST_MANUAL_PAGE ${QUILLCAST_SCDOC})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackagingCheck.cmake)

include(CPack)
