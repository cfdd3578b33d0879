# Sanitizer builds (TEV_SANITIZE=ON; scripts/sanitize makes one in
# build-sanitize/): AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer over our own code only: the plug-in, hostkit, the
# tools, the tests and the benchmarks. Mesa and the other system libraries are
# not instrumented; their reports, if any, are suppressed one by one in the
# files next to this one. Any report from our code aborts the process.
option(TEV_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(TEV_SANITIZE)
  set(TEV_SANITIZER_FLAGS
    -fsanitize=address,undefined
    # Not part of -fsanitize=undefined with GCC: out-of-range float-to-int
    # conversions, the fault of absurd viewport sizes.
    -fsanitize=float-cast-overflow
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
  add_compile_options(${TEV_SANITIZER_FLAGS} -g)
  add_link_options(${TEV_SANITIZER_FLAGS})
endif()

# Called once at the end of the top-level CMakeLists.txt, when every target
# exists: links every executable with the display keeper (KeepDisplay.cpp),
# and makes the target "sanitized": the plug-in, the fuzzer and the test
# executables labelled "abi" and "internal" (tests/CMakeLists.txt), all a
# sanitizer run needs and no more.
function(tev_sanitizer_finish)
  if(NOT TEV_SANITIZE)
    return()
  endif()
  add_library(tev_keep_display OBJECT ${CMAKE_SOURCE_DIR}/sanitizers/KeepDisplay.cpp)
  target_link_libraries(tev_keep_display PUBLIC hostkit)
  tev_sanitizer_keep_display_in(${CMAKE_SOURCE_DIR})

  get_property(tests GLOBAL PROPERTY TEV_PLUGIN_TEST_TARGETS)
  add_custom_target(sanitized)
  add_dependencies(sanitized TevLumeridge tevfuzz ${tests})
endfunction()

function(tev_sanitizer_keep_display_in directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARIES tev_keep_display)
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    tev_sanitizer_keep_display_in(${subdirectory})
  endforeach()
endfunction()
