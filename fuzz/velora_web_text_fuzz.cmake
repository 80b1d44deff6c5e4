# The game's side of the high-score exchange: typed text turned into
# Windows-1252 query bytes, and the service's reply judged.
coralbay_fuzz(velora_web_text_fuzz
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/velora_web_text_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/velora/saves/Windows1252.cpp
    ${PROJECT_SOURCE_DIR}/velora/web/HighScoreRequest.cpp)
target_include_directories(velora_web_text_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
