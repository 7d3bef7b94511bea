# The re-program dialog against the simulated reader and its bootloader.
if(TARGET corvane_sim)
  # The idle dialog, and its programming runs.
  foreach(part idle run)
    add_executable(app_reprogram_dialog_${part}_test ${CMAKE_CURRENT_LIST_DIR}/reprogram_dialog_${part}_test.cpp
                                                     ${CMAKE_CURRENT_LIST_DIR}/reprogram_dialog_fixture.h)
    target_link_libraries(app_reprogram_dialog_${part}_test PRIVATE corvane_app corvane_sim Qt6::Test)
  endforeach()
  add_test(NAME app_reprogram_dialog_idle_test COMMAND app_reprogram_dialog_idle_test)
  # Each run waits close to a quarter of a minute on the hand-over's pauses:
  # one test a run, so the runs wait side by side.
  include(${CMAKE_CURRENT_LIST_DIR}/qt_test_functions.cmake)
  corvane_add_qt_test_functions(app_reprogram_dialog_run_test
                                ${CMAKE_CURRENT_LIST_DIR}/reprogram_dialog_run_test.cpp run_tests)
  set(reprogram_test_environment "QT_QPA_PLATFORM=offscreen")
  if(CORVANE_TSAN)
    # Qt and GLib are not built with the thread sanitizer: their thread pools
    # and the Qt Test watchdog synchronise in code it cannot see. Ignoring what
    # those libraries call keeps the program's own accesses checked.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/reprogram-tsan.supp
         "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Test.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n")
    list(APPEND reprogram_test_environment
         "TSAN_OPTIONS=halt_on_error=1 suppressions=${CMAKE_CURRENT_BINARY_DIR}/reprogram-tsan.supp")
  endif()
  # Both parts run under the thread sanitizer (label threads), with its suppressions.
  set_tests_properties(app_reprogram_dialog_idle_test ${run_tests}
                       PROPERTIES ENVIRONMENT "${reprogram_test_environment}" TIMEOUT 300 LABELS threads)
  # Started first, so the shorter tests fill the time the runs wait.
  set_tests_properties(${run_tests} PROPERTIES COST 1000)

  # The dialog on a simulated reader, for scripts/screenshot-reprogram.sh.
  add_executable(reprogram_dialog_shot ${CMAKE_CURRENT_LIST_DIR}/reprogram_dialog_shot.cpp)
  target_link_libraries(reprogram_dialog_shot PRIVATE corvane_app corvane_sim)
endif()
