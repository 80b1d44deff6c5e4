# Every parser of the locator's and the package server's messages against
# arbitrary bytes.
coralbay_fuzz(fuzz_protocol_messages
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_protocol_messages.cpp
    ${PROJECT_SOURCE_DIR}/install/net/ProtocolMessages.cpp
    ${PROJECT_SOURCE_DIR}/install/net/ResolveAddress.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/Checksum.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/ChecksumList.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/FileBlockReader.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/FileHandle.cpp
    ${PROJECT_SOURCE_DIR}/install/platform/InstallRoot.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/Md4.cpp
  RUNS 200000
  SEED 14)
