# Run by `cmake --install` (and by CPack): the files that name installed programs by their full
# paths, written for the prefix being installed to. TV_SOURCE_DIR, TV_BINDIR, TV_DATADIR and
# TV_PRIVATE_DIR are set by the install rules before this runs.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(TV_PRIVATE_DIR_FULL "${CMAKE_INSTALL_PREFIX}/${TV_PRIVATE_DIR}")
set(TV_BINDIR_FULL "${CMAKE_INSTALL_PREFIX}/${TV_BINDIR}")

function(tv_generate source destination)
  message(STATUS "Installing: ${destination}")
  configure_file(${TV_SOURCE_DIR}/${source} ${destination} @ONLY)
endfunction()

tv_generate(resources/systemd/tl_conn_service2.service.in ${root}/lib/systemd/user/tl_conn_service2.service)
tv_generate(resources/systemd/tluddrv.service.in ${root}/lib/systemd/system/tluddrv.service)
tv_generate(resources/desktop/torvane-vyn-autostart.desktop.in
            ${root}/${TV_DATADIR}/torvane-vyn/torvane-vyn-autostart.desktop)

# The daemon is a user unit enabled for every user: the link is part of the installation, so
# that nothing outside the installed files is written to enable it.
set(wants ${root}/lib/systemd/user/default.target.wants)
file(MAKE_DIRECTORY ${wants})
file(REMOVE ${wants}/tl_conn_service2.service)
message(STATUS "Installing: ${wants}/tl_conn_service2.service")
file(CREATE_LINK ../tl_conn_service2.service ${wants}/tl_conn_service2.service SYMBOLIC)
