# What `cmake --install` puts where a Linux desktop expects it.
install(TARGETS Zorvel zorvel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY help/ DESTINATION ${ZORVEL_INSTALL_HELPDIR})
install(FILES data/org.example.Zorvel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/org.example.Zorvel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/icons/org.example.Zorvel.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS zorvel_icon_sizes)
  install(FILES data/icons/${size}/org.example.Zorvel.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES data/man/Zorvel.1 data/man/zorvel-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/completion/zorvel-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# Debian names the documentation folder after the package.
install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zorvel)
