# The re-program dialog against the simulated reader and its bootloader.
if(TARGET corvane_sim)
  add_executable(app_reprogram_dialog_test ${CMAKE_CURRENT_LIST_DIR}/reprogram_dialog_test.cpp)
  target_link_libraries(app_reprogram_dialog_test PRIVATE corvane_app corvane_sim Qt6::Test)
  add_test(NAME app_reprogram_dialog_test COMMAND app_reprogram_dialog_test)
  set_tests_properties(app_reprogram_dialog_test PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300
                       LABELS threads)
endif()
