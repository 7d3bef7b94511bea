# The Win32 face of the dialogs and corvane-setup.exe (the Windows build).
add_library(corvane_app_win32 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/about_dialog_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_dialog_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reprogram_dialog_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32_dialog_face.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32_dialog_template.cpp
)
target_link_libraries(corvane_app_win32 PUBLIC corvane_dialogs comctl32 comdlg32 gdi32 user32 shell32)
# The wide forms of the system's names (IDC_WAIT, IDI_APPLICATION, ...).
target_compile_definitions(corvane_app_win32 PUBLIC UNICODE _UNICODE)
# The hex view's window class, from the controls' Win32 face when it is built.
if(TARGET corvane_hex_view_win32)
  target_link_libraries(corvane_app_win32 PUBLIC corvane_hex_view_win32)
endif()

add_executable(corvane-setup WIN32 ${CMAKE_CURRENT_LIST_DIR}/setup_main_win32.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/corvane_setup_win32.rc)
target_link_libraries(corvane-setup PRIVATE corvane_app_win32)
# The program's entry is main(), in a window program.
target_link_options(corvane-setup PRIVATE -mwindows)
