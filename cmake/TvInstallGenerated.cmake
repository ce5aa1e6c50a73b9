# Run by `cmake --install` (and by CPack): the links that enable the units, made in the root being
# installed to.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

function(tv_enable_link folder unit)
  file(MAKE_DIRECTORY ${folder})
  file(REMOVE ${folder}/${unit})
  message(STATUS "Installing: ${folder}/${unit}")
  file(CREATE_LINK ../${unit} ${folder}/${unit} SYMBOLIC)
endfunction()

if(NOT CMAKE_INSTALL_COMPONENT OR CMAKE_INSTALL_COMPONENT STREQUAL "torvane-vyn")
  tv_enable_link(${root}/lib/systemd/user/default.target.wants tl_conn_service2.service)
  tv_enable_link(${root}/lib/systemd/user/default.target.wants tluddrv-mtp.service)
  tv_enable_link(${root}/lib/systemd/system/sysinit.target.wants tv-reserve-ports.service)
endif()
