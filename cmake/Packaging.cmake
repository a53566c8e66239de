# CPack's archives of the installed program folder: a ZIP for Windows, whose
# folder a user unpacks wherever the suite is; a tar.gz for Linux, laid out
# under /opt as its desktop entry names it. No setup program.
set(CPACK_PACKAGE_NAME KorvelUpdate)
set(CPACK_PACKAGE_VENDOR Korvel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Keeps an installation of Korvel Tools up to date")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CHECKSUM SHA256)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME linux-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # Installed under its own prefix through DESTDIR, so that the desktop entry
  # names the program where the archive puts it.
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /opt/KorvelUpdate)
endif()
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
