# The locator and the package server read whatever a client sends.
coralbay_fuzz(peer_servers_fuzz
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/peer_servers_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/peers/common/Endpoint.cpp
    ${PROJECT_SOURCE_DIR}/peers/common/EventLoop.cpp
    ${PROJECT_SOURCE_DIR}/peers/common/FaultScript.cpp
    ${PROJECT_SOURCE_DIR}/peers/common/LogText.cpp
    ${PROJECT_SOURCE_DIR}/peers/locator/LocatorServer.cpp
    ${PROJECT_SOURCE_DIR}/peers/packageserver/BlockEncoder.cpp
    ${PROJECT_SOURCE_DIR}/peers/packageserver/BlockIndex.cpp
    ${PROJECT_SOURCE_DIR}/peers/packageserver/Catalog.cpp
    ${PROJECT_SOURCE_DIR}/peers/packageserver/DataBlocks.cpp
    ${PROJECT_SOURCE_DIR}/peers/packageserver/FileStream.cpp
    ${PROJECT_SOURCE_DIR}/peers/packageserver/PackageRules.cpp
    ${PROJECT_SOURCE_DIR}/peers/packageserver/PackageServer.cpp
    ${PROJECT_SOURCE_DIR}/install/packages/Md4.cpp)
