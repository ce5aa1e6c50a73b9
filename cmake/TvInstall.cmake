# What an installation lays down (`cmake --install`, and the Debian packages CPack builds from the
# same rules). Programs go by GNUInstallDirs; the daemon, the drivers' host and the fixed helpers
# that pkexec runs live in lib/torvane-vyn, where the helpers' paths (cmake/TvInstallDirs.cmake)
# look for them. The library, its header and .pc file, the staged rule, the helpers and their
# polkit actions are installed by their own modules; the rest is here.
#
# Three packages: torvane-vyn (everything the user runs), libtl-conn-lib2-2 (the shared library)
# and libtl-conn-lib2-dev (its header, .pc file and development link). Install rules name the
# last two components; everything else is the application's (CMAKE_INSTALL_DEFAULT_COMPONENT_NAME).

install(TARGETS torvane-vyn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tl_conn_service2 tluddrv RUNTIME DESTINATION ${TV_PRIVATE_DIR})
foreach(optional loomwire-uninstall tlmtp)
  if(TARGET ${optional})
    install(TARGETS ${optional} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET loomwire-uninstall-helper)
  install(TARGETS loomwire-uninstall-helper RUNTIME DESTINATION ${TV_PRIVATE_DIR})
endif()

install(FILES ${CMAKE_SOURCE_DIR}/resources/udev/70-torvane-vyn.rules DESTINATION ${TV_UDEV_RULES_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/torvane-vyn.desktop
              ${CMAKE_SOURCE_DIR}/resources/desktop/loomwire-uninstall.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The port reservation: a boot-time unit and the script it runs (the package's postinst runs it
# too), which add the ports to whatever list is in force instead of replacing it.
install(PROGRAMS ${CMAKE_SOURCE_DIR}/resources/sysctl/tv-reserve-ports DESTINATION ${TV_PRIVATE_DIR})

# The files that name installed programs by their full paths, written for the configured prefix.
set(TV_BINDIR_FULL ${CMAKE_INSTALL_FULL_BINDIR})
set(TV_GENERATED_DIR ${CMAKE_BINARY_DIR}/install-files)
foreach(unit tl_conn_service2 tluddrv-mtp)
  configure_file(${CMAKE_SOURCE_DIR}/resources/systemd/${unit}.service.in ${TV_GENERATED_DIR}/user/${unit}.service
                 @ONLY)
  install(FILES ${TV_GENERATED_DIR}/user/${unit}.service DESTINATION lib/systemd/user)
endforeach()
foreach(unit tluddrv tv-reserve-ports)
  configure_file(${CMAKE_SOURCE_DIR}/resources/systemd/${unit}.service.in
                 ${TV_GENERATED_DIR}/system/${unit}.service @ONLY)
  install(FILES ${TV_GENERATED_DIR}/system/${unit}.service DESTINATION lib/systemd/system)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/resources/desktop/torvane-vyn-autostart.desktop.in
               ${TV_GENERATED_DIR}/torvane-vyn-autostart.desktop @ONLY)
install(FILES ${TV_GENERATED_DIR}/torvane-vyn-autostart.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/torvane-vyn)

# The launcher's icon in the icon theme's sizes, painted with the other images.
set(TV_ICON_DIR ${CMAKE_BINARY_DIR}/hicolor)
add_custom_command(
  OUTPUT ${TV_ICON_DIR}/256x256/apps/torvane-vyn.png
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:tv_imagegen> --app-icons ${TV_ICON_DIR}
  DEPENDS tv_imagegen
  COMMENT "Painting the launcher's icons"
  VERBATIM)
add_custom_target(tv_app_icons ALL DEPENDS ${TV_ICON_DIR}/256x256/apps/torvane-vyn.png)
install(DIRECTORY ${TV_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

# Manual pages: written in markdown beside the rest of the documentation (docs/man/), made into
# roff by our own converter, and compressed as Debian keeps them (-n: no name or time stamp, the
# same bytes each build). The program's own pages in section 1, the services' in section 8.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TV_MAN_PAGES torvane-vyn.1 tlmtp.1 loomwire-uninstall.1 tl_conn_service2.8 tluddrv.8)
set(TV_MAN_SOURCE "Torvane Vyn ${PROJECT_VERSION}")
set(TV_MAN_DATE "December 2026")
set(tv_man_outputs)
foreach(page ${TV_MAN_PAGES})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  set(roff ${TV_GENERATED_DIR}/man/${page})
  set(out ${roff}.gz)
  add_custom_command(
    OUTPUT ${roff} ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TV_GENERATED_DIR}/man
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/md2man.py ${CMAKE_SOURCE_DIR}/docs/man/${page}.md ${roff}
            --source ${TV_MAN_SOURCE} --date ${TV_MAN_DATE}
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${roff} ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/man/${page}.md ${CMAKE_SOURCE_DIR}/scripts/md2man.py
    COMMENT "Writing the manual page ${page}"
    VERBATIM)
  list(APPEND tv_man_outputs ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(tv_man_pages ALL DEPENDS ${tv_man_outputs})

# Each package's copyright, changelog and lintian overrides, where Debian's tools look for them.
set(tv_doc_outputs)
foreach(package torvane-vyn libtl-conn-lib2-2 libtl-conn-lib2-dev)
  set(component ${package})
  set(changelog ${TV_GENERATED_DIR}/doc/${package}/changelog.gz)
  add_custom_command(
    OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TV_GENERATED_DIR}/doc/${package}
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/resources/debian/changelog ${changelog}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/debian/changelog
    VERBATIM)
  list(APPEND tv_doc_outputs ${changelog})
  install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/copyright ${changelog}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  if(EXISTS ${CMAKE_SOURCE_DIR}/resources/debian/lintian/${package})
    install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/lintian/${package}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
  endif()
endforeach()
add_custom_target(tv_package_docs ALL DEPENDS ${tv_doc_outputs})

# Enabling links, part of the installation so that nothing outside the installed files is
# written to enable the units: the daemon and the MTP driver for every user, the port
# reservation at every boot.
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TvInstallGenerated.cmake)

# Everything an installation needs built, for the tests that install into a scratch root.
add_custom_target(tv_installable)
add_dependencies(tv_installable torvane-vyn tv_media tv_crypto tl_conn_service2 tluddrv tl_conn_lib2 torvane-vyn-udev-helper
                 tv_app_icons tv_man_pages tv_package_docs)
foreach(optional loomwire-uninstall loomwire-uninstall-helper tlmtp)
  if(TARGET ${optional})
    add_dependencies(tv_installable ${optional})
  endif()
endforeach()

# The Debian packages: scripts/package.sh runs `cpack -G DEB` in a build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvane-vyn)
set(CPACK_PACKAGE_VENDOR "Torvane Vyn developers")
set(CPACK_PACKAGE_CONTACT "Torvane Vyn maintainers <maintainers@torvane.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL torvane-vyn libtl-conn-lib2-2 libtl-conn-lib2-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The library's package registers it with ldconfig through a trigger (resources/debian/triggers);
# its own scripts stand in place of the ones CPack would write to call ldconfig directly.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/src/connlib)
set(tv_deb_version "${PROJECT_VERSION}")
set(tv_debian ${CMAKE_SOURCE_DIR}/resources/debian)

set(CPACK_DEBIAN_TORVANE-VYN_PACKAGE_NAME torvane-vyn)
set(CPACK_DEBIAN_TORVANE-VYN_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TORVANE-VYN_DESCRIPTION
    "Phone companion: the phone's screen, files and notifications on the desktop
Torvane Vyn pairs this computer with the maker's Android phones over USB or
Wi-Fi. It shows the phone's screen and plays its sound in a window, shares the
keyboard and mouse with the phone, moves files and clipboard text both ways,
and shows the phone's notifications, calls, music and battery.
.
The package holds the status-bar application, the USB connection service run
for the user at the seat, the drivers' host (a small root unit that selects
the phone's configuration, and the MTP driver run as the seat user), the tlmtp
command-line client for the phone's files, and the uninstaller.")
# pkexec runs the fixed helpers; udev and systemd start the drivers' host and the daemon;
# deb-systemd-invoke (init-system-helpers, an essential package) stops it before removal.
set(CPACK_DEBIAN_TORVANE-VYN_PACKAGE_DEPENDS
    "libtl-conn-lib2-2 (= ${tv_deb_version}), pkexec, udev, systemd")
set(CPACK_DEBIAN_TORVANE-VYN_PACKAGE_CONTROL_EXTRA ${TV_GENERATED_DIR}/debian/postinst ${tv_debian}/prerm
    ${TV_GENERATED_DIR}/debian/postrm)

set(CPACK_DEBIAN_LIBTL-CONN-LIB2-2_PACKAGE_NAME libtl-conn-lib2-2)
set(CPACK_DEBIAN_LIBTL-CONN-LIB2-2_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBTL-CONN-LIB2-2_PACKAGE_CONTROL_EXTRA ${tv_debian}/triggers ${tv_debian}/lib/postinst
    ${tv_debian}/lib/postrm)
set(CPACK_COMPONENT_LIBTL-CONN-LIB2-2_DESCRIPTION
    "Torvane Vyn connection library
The C library tl_conn_lib2 reaches phones attached by USB through the Torvane
Vyn connection service: it lists the attached phones, reports their arrival
and departure, and opens connections to the phone's ports through the
service's tunnels.")

set(CPACK_DEBIAN_LIBTL-CONN-LIB2-DEV_PACKAGE_NAME libtl-conn-lib2-dev)
set(CPACK_DEBIAN_LIBTL-CONN-LIB2-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBTL-CONN-LIB2-DEV_PACKAGE_DEPENDS "libtl-conn-lib2-2 (= ${tv_deb_version})")
set(CPACK_COMPONENT_LIBTL-CONN-LIB2-DEV_DESCRIPTION
    "Torvane Vyn connection library: development files
The header, the pkg-config file and the development link of tl_conn_lib2, the
C library that reaches phones attached by USB through the Torvane Vyn
connection service.")

# The maintainer scripts that hold build-time values: the udev rule's digest (a purge removes an
# administrator's copy only when it is byte for byte ours).
file(SHA256 ${CMAKE_SOURCE_DIR}/resources/udev/70-torvane-vyn.rules TV_UDEV_RULE_SHA256)
foreach(script postinst postrm)
  configure_file(${tv_debian}/${script}.in ${TV_GENERATED_DIR}/debian/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
endforeach()
include(CPack)
