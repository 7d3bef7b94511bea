# corvane_add_qt_test_functions(TARGET SOURCE OUT)
#
# One test a test function of a Qt Test program, so that a program whose
# functions each wait on the protocol's pauses runs them side by side rather
# than one after another: TARGET.function runs `TARGET function`. The functions
# are the slots SOURCE declares as `void name();` (their _data functions go
# with them; init, cleanup and the test case's own are Qt Test's). OUT names
# the tests added. A function declared later re-runs the configuration.
function(corvane_add_qt_test_functions target source out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(STRINGS ${source} declarations REGEX "^[ \t]*void [A-Za-z0-9_]+\\(\\);")
  set(tests)
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE "^[ \t]*void ([A-Za-z0-9_]+)\\(\\);.*" "\\1" function "${declaration}")
    if(function MATCHES "_data$" OR function MATCHES "^(init|cleanup|initTestCase|cleanupTestCase)$")
      continue()
    endif()
    add_test(NAME ${target}.${function} COMMAND ${target} ${function})
    list(APPEND tests ${target}.${function})
  endforeach()
  if(NOT tests)
    message(FATAL_ERROR "${source} declares no test function")
  endif()
  set(${out} ${tests} PARENT_SCOPE)
endfunction()
