# What the Windows installer puts where, and the installer itself (`make windows-package`): an
# NSIS installer made by CPack, build-windows/package/qorkiv-<version>-win64.exe. Everything goes
# into one folder under Program Files (64-bit): the command line and the D2XX-compatible DLL in
# bin\, the licence at the top, the documentation in doc\. The installer registers its
# uninstaller in Add/Remove programs and takes /S for a silent install (and the uninstaller /S
# for a silent removal).
set(QORKIV_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

# Named by target, as on Linux; the DLL is loaded only where QORKIV_FTD2XX names it, so nothing
# links it and its import library stays out.
foreach(program qorkiv-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
if(TARGET qorftd2xx)
  install(TARGETS qorftd2xx RUNTIME DESTINATION bin)
endif()

# Windows readers open .txt files; the Markdown pages read as plain text too.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/windows.md
              ${PROJECT_SOURCE_DIR}/docs/cli.md ${PROJECT_SOURCE_DIR}/docs/device.md
              ${PROJECT_SOURCE_DIR}/docs/pair.md ${PROJECT_SOURCE_DIR}/docs/programmer.md
        DESTINATION doc)

# Only what the installer ships is built for it, never the test programs.
add_custom_target(qorkiv-shipped)
foreach(shipped qorkiv-cli qorftd2xx)
  if(TARGET ${shipped})
    add_dependencies(qorkiv-shipped ${shipped})
  endif()
endforeach()
set(CMAKE_SKIP_PACKAGE_ALL_DEPENDENCY TRUE)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME qorkiv)
set(CPACK_PACKAGE_VENDOR "qorkiv developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set up and service a point-to-point wireless serial link")
set(CPACK_PACKAGE_FILE_NAME qorkiv-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# One folder and one Add/Remove entry whatever the version: a newer installer replaces the older
# installation (it runs the old uninstaller first, silently under /S) instead of adding another.
set(CPACK_PACKAGE_INSTALL_DIRECTORY qorkiv)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY qorkiv)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "qorkiv ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "qorkiv ${PROJECT_VERSION}")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\qorkiv-cli.exe")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The folder is not added to PATH: the PATH editing CPack's installer offers goes through NSIS
# strings of 1024 characters, and a longer PATH in the registry reads back as empty there, so
# "adding" would replace the user's whole PATH. docs/windows.md says how to add it by hand.
set(CPACK_NSIS_MODIFY_PATH OFF)
# A 64-bit installer for a 64-bit program: it sees the real Program Files and registry (no
# redirection to the 32-bit views), and runs where only 64-bit Windows programs run.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_STRIP_FILES ON)
include(CPack)
