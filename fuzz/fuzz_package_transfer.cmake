# The package client's conversation against arbitrary server bytes, started
# in each of its states.
coralbay_fuzz(fuzz_package_transfer
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_package_transfer.cpp
    ${PROJECT_SOURCE_DIR}/install/net/BlockDecoder.cpp
    ${PROJECT_SOURCE_DIR}/install/net/PackageTransfer.cpp
    ${PROJECT_SOURCE_DIR}/install/net/ProtocolMessages.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/Checksum.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/ChecksumList.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/ChecksumsAhead.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/FileBlockReader.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/FileDigest.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/FileHandle.cpp
    ${PROJECT_SOURCE_DIR}/install/platform/InstallRoot.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/Md4.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/Package.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/RelativeName.cpp
  RUNS 20000
  SEED 16)
