# What the desktop needs beside the programs: the program's entry and the
# handlers of the three file types, the types themselves, their icons, the
# manual pages and the shell completion, each where the XDG and Debian
# conventions look for it.
set(_data ${PROJECT_SOURCE_DIR}/data)

file(GLOB _desktop_entries ${_data}/desktop/*.desktop)
install(FILES ${_desktop_entries} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_data}/mime/quillmark.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

file(GLOB _type_icons ${_data}/icons/mimetypes/*.svg)
install(FILES ${_type_icons} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes)
foreach(_size 16 32 48 64)
  install(FILES ${_data}/icons/quillmark-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME quillmark.png)
endforeach()

# qm's page and completion come with the command line's own changes; until
# then there is nothing to install.
install(FILES ${_data}/man/quillmark.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_data}/man/qm.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
install(FILES ${_data}/completion/qm DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions OPTIONAL)

# Dolphin's "Quillmark" submenu for every user, so it is there before a
# user's first start of quillmark writes their own file of the same name,
# which Dolphin then takes instead (the user's data folder comes first). A
# component of its own, so that a test can install just this file.
install(FILES ${_data}/kio/servicemenus/quillmark.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus
        COMPONENT file_manager_menus)
