# The Debian package, made by `cpack` in a build tree (scripts/package.sh does it all): what
# `cmake --install` lays out under /usr, the shared libraries' packages worked out by
# dpkg-shlibdeps, and what the program needs beyond them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "chat client for large-language-model services")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora is a small, fast, native desktop chat client for services that offer
a chat-completions endpoint with streamed replies. One window holds a
transcript, an input box and a Send button; the reply appears piece by piece
as it arrives. With --terminal the same conversation runs in a terminal.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELMORA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # velmora_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not found by shlibdeps: Qt's platform plugins (loaded at run time, the window needs xcb or
# wayland), a font with Chinese glyphs for the window's texts, and the certificate authorities
# that https:// URLs are verified against.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk, ca-certificates")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
