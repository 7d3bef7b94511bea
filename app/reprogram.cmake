# The re-program dialog, part of the app's dialog library; it hosts the hex view control.
target_sources(corvane_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/corvane_lx_reprogram_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/corvane_lx_reprogram_dialog.cpp
)
target_link_libraries(corvane_app PUBLIC corvane_controls)
