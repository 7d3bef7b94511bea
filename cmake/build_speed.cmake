# How the tree is compiled quickly on a small machine: most of a clean build
# is the compiler reading the same large headers again (GoogleTest, Qt, CLI11,
# the JSON library) once per file. Two remedies, applied per target once every
# directory has been added, so a target added later gets them too:
#
#  - unity builds of the libraries (the core, the tool's commands, the
#    simulator, the controls and the app): a library's files are compiled a
#    batch at a time as one file, so each batch reads the shared headers once.
#    The test programs are left out: their files each keep helpers of the
#    same names in anonymous namespaces, and the precompiled headers below
#    spare them most of the reading;
#  - precompiled headers for the test programs: every GoogleTest program
#    reuses one precompiled GoogleTest, every Qt Test program one precompiled
#    Qt Widgets. Each is compiled with the flags of the programs
#    that reuse it (Qt's position-independent code included), so the compiler
#    accepts it; -Winvalid-pch says so when it does not.
#
#  - Qt's meta-object compiler only where Qt is linked (it is on for the whole
#    tree when the window is built), and the test programs' empty file of
#    meta-object code (each includes its own) without the precompiled
#    headers, whose loading was most of that file's time;
#
#  - the test programs' own files at -Og: most of their compile time is the
#    optimiser working through GoogleTest's and the JSON library's templates,
#    which buys nothing in a test's own code. What they test, the libraries,
#    keeps the build type's optimisation, so an optimised build still tests
#    optimised code.
#
# A target can opt out with the property CORVANE_NO_UNITY_BUILD (a file of it
# with SKIP_UNITY_BUILD_INCLUSION).
#
#   corvane_speed_up_build()        (at the end of the top-level CMakeLists.txt)

option(CORVANE_UNITY_BUILD "Compile each target's files in batches (faster clean builds)" ON)
option(CORVANE_PRECOMPILED_HEADERS "Precompile the test programs' large headers" ON)
option(CORVANE_QUICK_TEST_CODE "Compile the test programs' own files with -Og in optimised builds" ON)
set(CORVANE_UNITY_BUILD_BATCH_SIZE 8 CACHE STRING "Files compiled together in a unity build")

define_property(TARGET PROPERTY CORVANE_NO_UNITY_BUILD
                BRIEF_DOCS "Compile this target's files one by one"
                FULL_DOCS "Set on a target whose files cannot be compiled together.")

# _corvane_targets_below(DIR OUT): the targets defined in DIR and below it.
function(_corvane_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _corvane_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# _corvane_links(TARGET LIBRARY OUT): whether TARGET links LIBRARY directly.
function(_corvane_links target library out)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if(libraries AND "${library}" IN_LIST libraries)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# _corvane_links_qt(TARGET OUT): whether TARGET links Qt, itself or through
# the app's and the controls' libraries.
function(_corvane_links_qt target out)
  set(result FALSE)
  foreach(library Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Svg Qt6::Test corvane_app corvane_controls)
    _corvane_links(${target} ${library} linked)
    if(linked)
      set(result TRUE)
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# The holders of the precompiled headers: small programs built like the test
# programs that reuse their headers.
function(_corvane_add_pch_holders)
  set(holder_source ${PROJECT_BINARY_DIR}/generated/pch_holder.cpp)
  file(WRITE ${holder_source} "int main() { return 0; }\n")
  add_executable(corvane_gtest_pch ${holder_source})
  target_link_libraries(corvane_gtest_pch PRIVATE GTest::gtest)
  set_target_properties(corvane_gtest_pch PROPERTIES AUTOMOC OFF)
  target_precompile_headers(corvane_gtest_pch PRIVATE <gtest/gtest.h> <algorithm> <chrono> <cstdint> <functional>
                            <memory> <string> <string_view> <thread> <vector>)
  if(TARGET Qt6::Test)
    # Qt Widgets only: Qt Test's headers read the test's own build
    # directory, a macro that differs from program to program.
    add_executable(corvane_qt_test_pch ${holder_source})
    target_link_libraries(corvane_qt_test_pch PRIVATE Qt6::Widgets)
    set_target_properties(corvane_qt_test_pch PROPERTIES AUTOMOC OFF)
    target_precompile_headers(corvane_qt_test_pch PRIVATE <QtWidgets> <algorithm> <functional> <memory> <string>
                              <vector>)
  endif()
  if(CORVANE_QUICK_TEST_CODE)
    # Compiled as the test programs are, or they could not reuse it.
    foreach(holder corvane_gtest_pch corvane_qt_test_pch)
      if(TARGET ${holder})
        target_compile_options(${holder} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
      endif()
    endforeach()
  endif()
endfunction()

# _corvane_use_pch(TARGET): the shared precompiled headers, for a test program.
function(_corvane_use_pch target)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE" OR target MATCHES "_pch$")
    return()
  endif()
  _corvane_links_qt(${target} qt)
  _corvane_links(${target} GTest::gtest_main gtest)
  if(qt AND TARGET corvane_qt_test_pch)
    _corvane_links(${target} Qt6::Test qt_test)
    if(qt_test AND NOT gtest)
      target_precompile_headers(${target} REUSE_FROM corvane_qt_test_pch)
    endif()
  elseif(gtest)
    target_precompile_headers(${target} REUSE_FROM corvane_gtest_pch)
  endif()
endfunction()

# _corvane_moc_only_with_qt(TARGET): no meta-object step for a target that
# does not link Qt; a Qt Test program's generated file of meta-object code is
# empty (each test file includes its own) and is compiled without the
# precompiled headers.
function(_corvane_moc_only_with_qt target)
  get_target_property(automoc ${target} AUTOMOC)
  if(NOT automoc)
    return()
  endif()
  _corvane_links_qt(${target} qt)
  if(NOT qt)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    return()
  endif()
  _corvane_links(${target} Qt6::Test qt_test)
  if(qt_test)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# _corvane_keep_kernel_headers_apart(TARGET): a file that takes the terminal
# structures from the kernel's own headers (<asm/termbits.h>, for line speeds
# termios cannot name) cannot share a unit with one that includes <termios.h>:
# it is compiled on its own.
function(_corvane_keep_kernel_headers_apart target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    if(EXISTS ${path})
      file(STRINGS ${path} kernel_includes REGEX "^#include <asm/")
      if(kernel_includes)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# _corvane_quick_test_code(TARGET): -Og for a target of tests/ in an
# optimised build (the last -O given wins).
function(_corvane_quick_test_code target)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(type ${target} TYPE)
  cmake_path(IS_PREFIX CORVANE_TESTS_DIR ${source_dir} NORMALIZE in_tests)
  if(in_tests AND type MATCHES "EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY")
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
  endif()
endfunction()

function(corvane_speed_up_build)
  _corvane_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    _corvane_moc_only_with_qt(${target})
  endforeach()
  if(CORVANE_QUICK_TEST_CODE)
    set(CORVANE_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)
    foreach(target IN LISTS targets)
      _corvane_quick_test_code(${target})
    endforeach()
  endif()
  if(CORVANE_PRECOMPILED_HEADERS AND TARGET GTest::gtest)
    _corvane_add_pch_holders()
    foreach(target IN LISTS targets)
      _corvane_use_pch(${target})
    endforeach()
  endif()
  if(CORVANE_UNITY_BUILD)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(opted_out ${target} CORVANE_NO_UNITY_BUILD)
      if(type STREQUAL "STATIC_LIBRARY" AND NOT opted_out)
        _corvane_keep_kernel_headers_apart(${target})
        get_target_property(unity ${target} UNITY_BUILD)
        if(NOT unity)
          set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                UNITY_BUILD_BATCH_SIZE ${CORVANE_UNITY_BUILD_BATCH_SIZE})
        endif()
      endif()
    endforeach()
  endif()
endfunction()
