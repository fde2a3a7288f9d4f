# What `cmake --install` puts where a Linux desktop expects it.
install(TARGETS Zorvel zorvel-cli zorvel-studio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY help/ DESTINATION ${ZORVEL_INSTALL_HELPDIR})
# Each desktop program (the original window, the studio): its desktop entry,
# metainfo and icon.
foreach(id org.example.Zorvel org.example.ZorvelStudio)
  install(FILES data/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/${id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES data/icons/${id}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size IN LISTS zorvel_icon_sizes)
    install(FILES data/icons/${size}/${id}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endforeach()
# Man pages gzipped at the highest level, without name or time stamp (gzip
# -9n), as Debian asks; man and man-db read them so.
set(zorvel_man_pages)
foreach(page Zorvel.1 zorvel-cli.1 zorvel-studio.1)
  set(zorvel_man_gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${zorvel_man_gz}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                     COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/man/${page} ${CMAKE_BINARY_DIR}/man/${page}
                     COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/man/${page}
                     DEPENDS ${CMAKE_SOURCE_DIR}/data/man/${page}
                     VERBATIM)
  list(APPEND zorvel_man_pages ${zorvel_man_gz})
endforeach()
add_custom_target(zorvel_man ALL DEPENDS ${zorvel_man_pages})
# Built with the programs, so that installing them after building only them works.
add_dependencies(Zorvel zorvel_man)
add_dependencies(zorvel-studio zorvel_man)
install(FILES ${zorvel_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/completion/zorvel-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# Debian names the documentation folder after the package.
install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zorvel)
# Zorvel Studio's help pages, also built into the program.
install(FILES docs/studio-help/en.html docs/studio-help/ru.html
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/zorvel/studio-help)
