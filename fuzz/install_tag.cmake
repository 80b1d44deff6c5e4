# The installer tag read from the end of the installer's own file.
coralbay_fuzz(install_tag_fuzz
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/install_tag_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/install/state/InstallTag.cpp
    ${PROJECT_SOURCE_DIR}/install/state/InstallerState.cpp
    ${PROJECT_SOURCE_DIR}/install/platform/ProgramPath.cpp)
