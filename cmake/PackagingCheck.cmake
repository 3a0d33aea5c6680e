# SPDX-License-Identifier: MIT
# Read by CPack before it packs: refuses a build folder whose package would not work.

if(NOT CPACK_QUILLCAST_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "This build folder was configured to install into "
    "${CPACK_QUILLCAST_INSTALL_PREFIX}, but the package installs into /usr and the program looks "
    "for its browser module where it was configured to be: configure it with "
    "-DCMAKE_INSTALL_PREFIX=/usr first (bash scripts/dev package does).")
endif()
if(NOT CPACK_QUILLCAST_MANUAL_PAGE)
  message(FATAL_ERROR "The package needs the manual page, and scdoc was not found when this "
    "build folder was configured: install Debian's scdoc package and configure again.")
endif()
