# A Debian package of the install (scripts/package): the runtime libraries the program links come
# from dpkg-shlibdeps; bubblewrap confines the programs agents drive, Node.js runs the WhatsApp
# sidecar, and podman runs containers where the user wants them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk-tarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Agentic coding and personal AI agents")
set(CPACK_PACKAGE_CONTACT "Vesk Tarn developers <developers@vesktarn.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, nodejs, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "podman")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/resources/linux/debian/postinst
    ${PROJECT_SOURCE_DIR}/resources/linux/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
