# Run by CPack on its staging tree before it packs: takes the .comment and
# .note sections out of the (already stripped) executables, as Debian's own
# packaging does.
file(GLOB_RECURSE executables "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(executable IN LISTS executables)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${executable}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
