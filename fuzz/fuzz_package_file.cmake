# The package-file reader against arbitrary bytes, and the writer against
# whatever the reader accepted.
coralbay_fuzz(fuzz_package_file
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_package_file.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/FileHandle.cpp
    ${PROJECT_SOURCE_DIR}/install/platform/InstallRoot.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/Package.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/PackageFile.cpp)
