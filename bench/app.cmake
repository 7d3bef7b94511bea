# Benchmarks of the desktop application (included from bench/CMakeLists.txt).
if(TARGET corvane_app)
  add_executable(bench_log_append ${CMAKE_CURRENT_LIST_DIR}/log_append_bench.cpp)
  target_link_libraries(bench_log_append PRIVATE corvane_app corvane_pty benchmark::benchmark)
endif()
