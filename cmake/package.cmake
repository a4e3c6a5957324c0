# The Linux package: `cpack` in a build tree makes vendilox-ecr_VERSION_amd64.deb (scripts/package
# builds it, with the Windows zip, into dist/). The program and the simulator live in
# /opt/vendilox-ecr/, beside the program's settings file as on Windows, with links in /usr/bin;
# the settings file is the package's own, a conffile whose edits survive an upgrade, and the
# maintainer scripts make the group and the folder under /var/lib that the cashiers may write.
set(VENDILOX_PACKAGE_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(vendilox_opt opt/vendilox-ecr)

install(TARGETS vendilox_ecr vendilox-terminal-sim RUNTIME DESTINATION ${vendilox_opt})
install(FILES ${VENDILOX_PACKAGE_DIR}/deb/vendilox_ecr.ini DESTINATION ${vendilox_opt})

# The commands on the path are links, so that the program still finds its settings file beside
# its own real path.
set(vendilox_links ${CMAKE_BINARY_DIR}/package/links)
file(MAKE_DIRECTORY ${vendilox_links})
foreach(command vendilox_ecr vendilox-terminal-sim)
  file(CREATE_LINK /${vendilox_opt}/${command} ${vendilox_links}/${command} SYMBOLIC)
  install(FILES ${vendilox_links}/${command} DESTINATION usr/bin)
endforeach()

# The manual pages, compressed without a name or time stamp in the file.
set(vendilox_man_pages)
foreach(page vendilox_ecr.1 vendilox-terminal-sim.1)
  set(compressed ${CMAKE_BINARY_DIR}/package/man/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package/man
    COMMAND gzip -9nc ${VENDILOX_PACKAGE_DIR}/man/${page} > ${compressed}
    DEPENDS ${VENDILOX_PACKAGE_DIR}/man/${page}
    VERBATIM)
  list(APPEND vendilox_man_pages ${compressed})
endforeach()
add_custom_target(vendilox_man_pages ALL DEPENDS ${vendilox_man_pages})
install(FILES ${vendilox_man_pages} DESTINATION usr/share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vendilox-ecr)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vendilox_ecr developers <vendilox-ecr@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one card payment on a payment terminal for a POS")
set(CPACK_PACKAGE_DESCRIPTION
    "vendilox_ecr carries out exactly one card operation (purchase, void, refund,\n"
    "closing) on a payment terminal over a serial line or TCP, for a point-of-sale\n"
    "application that reads the outcome from a result file and the exit code.\n"
    "vendilox-terminal-sim plays the terminal, for trying an integration.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# The libraries the binaries link, as dpkg-shlibdeps finds them (Qt, the C and C++ runtimes);
# the maintainer scripts need groupadd and setfacl.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd, acl")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${VENDILOX_PACKAGE_DIR}/deb/conffiles
    ${VENDILOX_PACKAGE_DIR}/deb/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package/out)
include(CPack)
