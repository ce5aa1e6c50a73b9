# Where an installation puts things, decided once at configure time from the install prefix, and
# compiled into the programs and written into the files that name them (the polkit actions' exec
# paths, the units' ExecStart, the staged rule's folder). Included before the modules.
#
# The system's own services read our files only from their fixed folders under /usr (polkit its
# actions from /usr/share/polkit-1/actions), so an installation is for the prefix /usr (the
# presets configure it) and `cmake --install` refuses any other: programs built for one prefix and
# laid down under another would look for their helpers where nothing is.
include(GNUInstallDirs)

set(TV_PRIVATE_DIR lib/torvane-vyn)
set(TV_PRIVATE_DIR_FULL ${CMAKE_INSTALL_PREFIX}/${TV_PRIVATE_DIR})
# The rules folder a package fills; the administrator's copy goes to /etc/udev/rules.d.
set(TV_UDEV_RULES_DIR lib/udev/rules.d)
set(TV_UDEV_RULES_DIR_FULL ${CMAKE_INSTALL_PREFIX}/${TV_UDEV_RULES_DIR})
set(TV_POLKIT_ACTIONS_DIR share/polkit-1/actions)
# Everything but the library's two packages belongs to the application's.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME torvane-vyn)

set(TV_SUPPORTED_PREFIX /usr)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL TV_SUPPORTED_PREFIX)
  message(STATUS "Install prefix ${CMAKE_INSTALL_PREFIX}: this build runs and tests, but `cmake --install` "
                 "will refuse it; configure with -DCMAKE_INSTALL_PREFIX=${TV_SUPPORTED_PREFIX} to install")
endif()
# First of every install rule (rules run in the order they are declared).
install(CODE "
if(NOT \"${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${TV_SUPPORTED_PREFIX}\")
  message(FATAL_ERROR \"This build was configured for the prefix ${CMAKE_INSTALL_PREFIX}, but polkit and udev \"
    \"read Torvane Vyn's actions and rule only under ${TV_SUPPORTED_PREFIX}. Configure with \"
    \"-DCMAKE_INSTALL_PREFIX=${TV_SUPPORTED_PREFIX} (cmake --preset default does) and install again.\")
endif()
if(NOT CMAKE_INSTALL_PREFIX STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
  message(FATAL_ERROR \"This build names its programs and helpers under ${CMAKE_INSTALL_PREFIX}; it cannot be \"
    \"installed to \${CMAKE_INSTALL_PREFIX}. Install with --prefix ${CMAKE_INSTALL_PREFIX}, or use DESTDIR to \"
    \"stage the installation in another folder.\")
endif()" ALL_COMPONENTS)
