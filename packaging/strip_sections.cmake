# Run by CPack on its staging tree before it packs: takes the .comment and
# .note sections out of the (already stripped) executables, as Debian's own
# packaging does. The executables sit in <component>/usr/bin/ of the tree.
file(GLOB_RECURSE files "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER files INCLUDE REGEX "/bin/[^/]+$")
foreach(executable IN LISTS files)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${executable}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
