# The high-score service peer reads queries from whoever connects.
coralbay_fuzz(highscore_peer_query_fuzz
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/highscore_peer_query_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/peers/highscore/HighScorePeer.cpp
    ${PROJECT_SOURCE_DIR}/peers/highscore/ScoreStore.cpp)
target_include_directories(highscore_peer_query_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
find_package(SQLite3 REQUIRED)
target_link_libraries(highscore_peer_query_fuzz PRIVATE SQLite::SQLite3)
