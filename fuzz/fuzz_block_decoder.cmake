# The block decoder of the installer against arbitrary compressed payloads.
coralbay_fuzz(fuzz_block_decoder
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_block_decoder.cpp
          ${PROJECT_SOURCE_DIR}/install/net/BlockDecoder.cpp)
