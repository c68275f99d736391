# What `cmake --install` puts where (GNUInstallDirs under the prefix), and the Debian package of
# it (`make package`). Programs and libraries are named by target, so that moving a source does
# not move an install rule. The manual pages are installed where they are made (man/).
set(QORKIV_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

foreach(program qorkiv qorkiv-cli qorkiv-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# The driver library is loaded with dlopen, never linked: no version, no link name, and no run
# path of its own.
if(TARGET qorftd2xx)
  set_target_properties(qorftd2xx PROPERTIES INSTALL_RPATH "")
  install(TARGETS qorftd2xx LIBRARY DESTINATION ${QORKIV_INSTALL_PRIVATE_LIBDIR})
endif()

# udev reads rules only from /usr/lib/udev/rules.d and /etc/udev/rules.d: the folder under the
# prefix is lib/udev, never the multiarch library folder.
install(FILES ${PROJECT_SOURCE_DIR}/udev/70-qorkiv.rules DESTINATION lib/udev/rules.d)

if(TARGET qorkiv)
  install(FILES ${QORKIV_PACKAGING_DIR}/qorkiv.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${QORKIV_PACKAGING_DIR}/qorkiv.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/pictures/connected.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps RENAME qorkiv.png)
  foreach(size 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/pictures/icon-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME qorkiv.png)
  endforeach()
endif()
if(TARGET qorkiv-cli)
  install(FILES ${QORKIV_PACKAGING_DIR}/qorkiv-cli.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME qorkiv-cli)
endif()

# The package's documentation folder: the copyright file and the changelog, whose newest entry
# must carry the project's version.
file(STRINGS ${QORKIV_PACKAGING_DIR}/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^qorkiv \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${PROJECT_VERSION} "
                      "(project(VERSION) in CMakeLists.txt); add an entry for it")
endif()
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9n < ${QORKIV_PACKAGING_DIR}/changelog > ${changelog_gz}
  DEPENDS ${QORKIV_PACKAGING_DIR}/changelog
  COMMENT "Compressing the changelog")
add_custom_target(qorkiv-changelog ALL DEPENDS ${changelog_gz})
install(FILES ${QORKIV_PACKAGING_DIR}/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qorkiv)

# What the package ships, and nothing else: `make package` builds this target, then packages.
# Without the two settings below `package` (and `install`) would first build every target, the
# test suite and the benchmarks included.
add_custom_target(qorkiv-shipped)
foreach(shipped qorkiv qorkiv-cli qorkiv-sim qorftd2xx qorkiv-manpages qorkiv-changelog)
  if(TARGET ${shipped})
    add_dependencies(qorkiv-shipped ${shipped})
  endif()
endforeach()
set(CMAKE_SKIP_PACKAGE_ALL_DEPENDENCY TRUE)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

# The Debian package: `make package`, or `cpack` in the build folder. Its dependencies come from
# dpkg-shlibdeps over the programs and the library.
set(QORKIV_PACKAGE_MAINTAINER "qorkiv developers <qorkiv@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qorkiv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QORKIV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set up and service a point-to-point wireless serial link")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QORKIV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not libraries, so the scan cannot find them: the window's controls are sized for the condensed
# DejaVu face (ui/QorKivLight.cpp), and with a wider face some captions are clipped; Qt's own
# texts (the buttons of the questions, the file dialogs, the command line's parser) follow the
# language chosen only with Qt's translations installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-extra, qt6-translations-l10n")
# The long description: paragraphs parted by blank lines, lines under 80 columns, and no
# apostrophes (CPack writes them as XML entities).
set(CPACK_PACKAGE_DESCRIPTION_FILE ${QORKIV_PACKAGING_DIR}/description.txt)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
