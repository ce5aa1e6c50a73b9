# What an installation lays down (`cmake --install`, and the Debian package CPack builds from the
# same rules). Programs go by GNUInstallDirs; the daemon, the drivers' host and the fixed helpers
# that pkexec runs live in lib/torvane-vyn, where the helpers' fixed paths look for them. The
# library, its header and .pc file, the udev rule, the helper and its polkit action are installed
# by their own modules; the rest is here.
#
# The unit files and the autostart template name programs by their full paths, so they are
# written when the installation runs, for the prefix it installs to (cmake --install --prefix).
include(GNUInstallDirs)

set(TV_PRIVATE_DIR lib/torvane-vyn)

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

install(FILES ${CMAKE_SOURCE_DIR}/resources/udev/70-torvane-vyn.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/resources/sysctl/50-tl-conn-service2.conf DESTINATION lib/sysctl.d)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/torvane-vyn.desktop
              ${CMAKE_SOURCE_DIR}/resources/desktop/loomwire-uninstall.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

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

install(CODE "set(TV_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")
set(TV_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(TV_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
set(TV_PRIVATE_DIR \"${TV_PRIVATE_DIR}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TvInstallGenerated.cmake)

# Everything an installation needs built, for the tests that install into a scratch root.
add_custom_target(tv_installable)
add_dependencies(tv_installable torvane-vyn tl_conn_service2 tluddrv tl_conn_lib2 torvane-vyn-udev-helper
                 tv_app_icons)
foreach(optional loomwire-uninstall loomwire-uninstall-helper tlmtp)
  if(TARGET ${optional})
    add_dependencies(tv_installable ${optional})
  endif()
endforeach()

# The Debian package: scripts/package.sh runs `cpack -G DEB` in a build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvane-vyn)
set(CPACK_PACKAGE_VENDOR "Torvane Vyn developers")
set(CPACK_PACKAGE_CONTACT "Torvane Vyn developers <torvane-vyn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Phone companion: the phone's screen, files and notifications on the desktop")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Library dependencies as dpkg-shlibdeps finds them; our own library is in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/src/connlib)
# pkexec runs the fixed helpers; udev and systemd start the drivers' host and the daemon.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec, udev, systemd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/resources/debian/postinst ${CMAKE_SOURCE_DIR}/resources/debian/prerm
    ${CMAKE_SOURCE_DIR}/resources/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
