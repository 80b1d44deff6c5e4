# The save file is plain text anyone can edit: its record codec and the
# Windows-1252 conversion must take any bytes.
coralbay_fuzz(velora_save_codec_fuzz
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/velora_save_codec_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/velora/saves/SaveCreditCodePas.cpp
    ${PROJECT_SOURCE_DIR}/velora/saves/Windows1252.cpp)
