# The Win32 face of the dialogs and corvane-setup.exe (the Windows build).
add_library(corvane_app_win32 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/about_dialog_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_dialog_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reprogram_dialog_win32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32_dialog_face.cpp
  ${CMAKE_CURRENT_LIST_DIR}/win32_dialog_template.cpp
)
target_link_libraries(corvane_app_win32 PUBLIC corvane_dialogs corvane_hex_view_win32 comctl32 comdlg32 gdi32 user32
                                               shell32)
# The wide forms of the system's names (IDC_WAIT, IDI_APPLICATION, ...).
target_compile_definitions(corvane_app_win32 PUBLIC UNICODE _UNICODE)

add_executable(corvane-setup WIN32 ${CMAKE_CURRENT_LIST_DIR}/setup_main_win32.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/corvane_setup_win32.rc)
target_link_libraries(corvane-setup PRIVATE corvane_app_win32)
# The program's entry is main(), in a window program.
target_link_options(corvane-setup PRIVATE -mwindows)

# The installer, corvane-<version>-setup.exe, with Debian's NSIS (its
# amd64-unicode stubs): packaging/corvane-setup.nsi.
find_program(CORVANE_MAKENSIS makensis)
if(CORVANE_MAKENSIS)
  set(CORVANE_INSTALLER ${PROJECT_BINARY_DIR}/corvane-${CORVANE_VERSION_TEXT}-setup.exe
      CACHE INTERNAL "The installer the Windows build makes")
  set(nsis_script ${PROJECT_SOURCE_DIR}/packaging/corvane-setup.nsi)
  add_custom_command(OUTPUT ${CORVANE_INSTALLER}
    COMMAND ${CORVANE_MAKENSIS} -V2 -DVERSION=${CORVANE_VERSION_TEXT} -DSETUP_EXE=$<TARGET_FILE:corvane-setup>
            -DCLI_EXE=$<TARGET_FILE:corvane> -DOUTFILE=${CORVANE_INSTALLER} ${nsis_script}
    DEPENDS corvane-setup corvane ${nsis_script}
    COMMENT "Making the installer corvane-${CORVANE_VERSION_TEXT}-setup.exe")
  add_custom_target(corvane_installer ALL DEPENDS ${CORVANE_INSTALLER})
endif()
