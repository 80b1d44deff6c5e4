# The fault scripts the locator and the package server read.
coralbay_fuzz(peer_fault_script_fuzz
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/peer_fault_script_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/peers/common/FaultScript.cpp)
