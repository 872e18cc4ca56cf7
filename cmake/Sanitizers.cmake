# Sanitized and fuzzing builds. Each is a configuration of its own in a build
# folder of its own (scripts/build-sanitized.sh makes build-sanitized); the
# normal build sets neither option and is not touched by them.
#
# TOLVAN_SANITIZE: every program, library and test is built with
#   AddressSanitizer and UndefinedBehaviorSanitizer; undefined behaviour ends
#   the program like a memory error does.
# TOLVAN_FUZZ: also builds the libFuzzer targets of fuzz/ (clang only); it
#   implies TOLVAN_SANITIZE and instruments all code for coverage, so the
#   targets see into the libraries they call.
option(TOLVAN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TOLVAN_FUZZ "Also build the libFuzzer targets of fuzz/ (clang)" OFF)

if(TOLVAN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TOLVAN_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  set(TOLVAN_SANITIZE ON)
endif()

if(TOLVAN_SANITIZE)
  set(tolvan_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  # Frame pointers for readable reports; -O1 keeps the run time of the tests
  # near a normal build's without the compile time of -O2.
  add_compile_options(${tolvan_sanitizers} -fno-omit-frame-pointer -O1)
  add_link_options(${tolvan_sanitizers})
  add_compile_definitions(TOLVAN_SANITIZED_BUILD)
  # The sanitizers' defaults and suppressions, in every program built after this.
  add_library(tolvan_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer/SanitizerDefaults.c)
  # Plain code: it only answers the run-time's questions, and it is in
  # libraries built without the sanitizers too (tolvan_without_sanitizers).
  target_compile_options(tolvan_sanitizer_defaults PRIVATE -fno-sanitize=all -fsanitize-coverage=0)
  link_libraries(tolvan_sanitizer_defaults)
  if(TOLVAN_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()

# tolvan_without_sanitizers(<target>): builds the target plainly even in a
# sanitized build. For libraries preloaded (LD_PRELOAD) into programs that
# may not be sanitized themselves: an instrumented library needs the
# sanitizers' run-time in the program that loads it.
function(tolvan_without_sanitizers target)
  if(TOLVAN_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=all -fsanitize-coverage=0)
    target_link_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()
