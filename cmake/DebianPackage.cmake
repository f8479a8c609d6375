# One Debian package with everything: `cpack -G DEB` in a tree configured
# with the prefix the package installs to (scripts/package.sh does both),
# since the programs keep their data folders' full paths.
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillmark")
set(CPACK_PACKAGE_CONTACT "Quillmark maintainers <maintainers@quillmark.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file encryption for the desktop and the command line")
set(CPACK_PACKAGE_DESCRIPTION
    "Encrypts files with a passphrase or a key, one encrypted file per source or many files into one\n"
    "encrypted archive, decrypts them again, wipes files, and exchanges keys for public-key archives.\n"
    "It brings the qm command, the quillmark desktop program with its file-manager menus\n"
    "(Dolphin, Nautilus, Thunar) and file types, and the qmprocs library.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the programs' and libraries' own links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package's own libraries: a shlibs file, and the loader's cache is
# refreshed by dpkg's trigger; the MIME, desktop and icon caches have
# triggers of their own, so the package needs no scripts.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dolphin | nautilus | thunar")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
