# Installing and packaging both programs.
#
#   cmake --install build --prefix PREFIX      # any prefix
#   cpack --preset default                     # the package for this platform
#
# Linux (and any Unix): PREFIX/bin/lending-desk and lending-register, their
# manual pages in PREFIX/share/man/man1, the README and docs/ in
# PREFIX/share/doc/lending-desk; CPack makes a .deb whose library
# dependencies (OpenSSL's libcrypto among them) dpkg-shlibdeps finds.
#
# Windows: one folder holding both .exe files, the README and the manual
# pages as plain text (made with mandoc at build time); CPack makes a .zip.
include(GNUInstallDirs)

set(LENDING_DESK_MANUAL_PAGES lending-desk lending-register)

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  find_program(LENDING_DESK_MANDOC mandoc REQUIRED)
  set(plain_manuals "")
  foreach(page IN LISTS LENDING_DESK_MANUAL_PAGES)
    set(text "${CMAKE_CURRENT_BINARY_DIR}/${page}.txt")
    add_custom_command(
      OUTPUT "${text}"
      COMMAND "${CMAKE_COMMAND}" "-DMANDOC=${LENDING_DESK_MANDOC}"
              "-DPAGE=${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1" "-DOUT=${text}"
              -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/plain_manual.cmake"
      DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1" "${CMAKE_CURRENT_SOURCE_DIR}/cmake/plain_manual.cmake"
      COMMENT "Plain-text manual ${page}.txt"
      VERBATIM)
    list(APPEND plain_manuals "${text}")
  endforeach()
  add_custom_target(plain_manuals ALL DEPENDS ${plain_manuals})

  install(TARGETS lending-desk lending-register RUNTIME DESTINATION .)
  install(FILES README.md ${plain_manuals} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  set(doc_dir "${CMAKE_INSTALL_DATADIR}/doc/lending-desk")
  install(TARGETS lending-desk lending-register RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  foreach(page IN LISTS LENDING_DESK_MANUAL_PAGES)
    install(FILES "man/${page}.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endforeach()
  install(FILES README.md DESTINATION "${doc_dir}")
  install(DIRECTORY docs/ DESTINATION "${doc_dir}")
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_PACKAGE_NAME lending-desk)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The lending-desk developers")
set(CPACK_PACKAGE_CONTACT "The lending-desk developers <desk@lending-desk.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register of books issued at a library desk")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION "lending-desk is a console program for the issue desk of a small library: \
one operator logs in and keeps a register of book issues in one data file in the working folder. \
lending-register exports that register as CSV and checks whether a data file is whole.")

set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)
