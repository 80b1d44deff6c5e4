# The zip reader against arbitrary bytes: opening the archive, reading every
# member's data through its stream, and the member-name checks.
coralbay_fuzz(fuzz_zip_archive
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_zip_archive.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/DeflatedEntryStream.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/ExtractArchive.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/FileHandle.cpp
    ${PROJECT_SOURCE_DIR}/install/platform/InstallRoot.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/RelativeName.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/StoredEntryStream.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/ZipArchive.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/ZipEntryStream.cpp
  LIBS ZLIB::ZLIB)
