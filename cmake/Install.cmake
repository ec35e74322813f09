# What `cmake --install` puts under its prefix, and the Debian package `cpack -G DEB` makes of it:
# the program, its resources where it looks for them (PREFIX/share/lookback/resources, found from
# the program's own place), the desktop entry, the icon in the usual sizes and scalable, and the
# AppStream metadata.
include(GNUInstallDirs)
set(lookback_app_id org.lookback.lookback)
set(desktop_dir ${PROJECT_SOURCE_DIR}/app/desktop)

install(TARGETS lookback RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${LOOKBACK_RESOURCE_OUT}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/lookback/resources
  PATTERN CMakeFiles EXCLUDE PATTERN Makefile EXCLUDE PATTERN *.cmake EXCLUDE
  PATTERN *.stamp EXCLUDE)
install(FILES ${desktop_dir}/${lookback_app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_dir}/${lookback_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${desktop_dir}/${lookback_app_id}.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The icon drawn at each size a desktop asks for.
set(icon_pngs)
foreach(size 16 24 32 48 64 128 256 512)
  set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/${lookback_app_id}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} --format=png --width=${size} --height=${size} --output=${png}
      ${desktop_dir}/${lookback_app_id}.svg
    DEPENDS ${desktop_dir}/${lookback_app_id}.svg VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(icons ALL DEPENDS ${icon_pngs})

set(CPACK_PACKAGE_NAME lookback)
set(CPACK_PACKAGE_VENDOR "The lookback developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "portrait story game: follow the king, don't get caught")
set(CPACK_PACKAGE_DESCRIPTION "A portrait story game for touch screens and the desktop: an assassin winds up attacks behind a walking king who looks back at the worst moment; in the guard levels you are the king.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The lookback developers <lookback@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The libraries the program links are read from the program itself; the fonts it draws its texts
# with are files, not libraries, and are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, fonts-wqy-microhei")
include(CPack)
