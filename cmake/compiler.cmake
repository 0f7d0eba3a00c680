# Warnings for our own targets, ccache when present.
option(TEVO_WERROR "Treat warnings in our code as errors" OFF)
option(TEVO_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(TEVO_SANITIZE)
  # Undefined behaviour stops the program, so that a test cannot pass over it.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # GCC's flow analysis sees the sanitizers' checks and warns of values that
  # are always set: the usual build keeps that warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
endif()

# Line tables are enough for the backtraces of a failing test or a crash, and
# cost a quarter less compile time than full debug information.
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
# The tests' build (RelWithDebInfo) optimises lightly: two thirds of a
# compilation is spent optimising. -O1 takes about a third less time than -O2
# for code the tests run just as well, and -Og (-O1 without the passes that
# reshape the code most: scalar replacement, dead stores, if-conversion...)
# a sixth less again (the synchronisation's group: 62 CPU-seconds instead of
# 74). What users run and the benchmarks measure is the release build (-O2).
# The sanitizer build keeps -O1, the level the sanitizers are documented
# with: its tests already run several times slower.
set(_tevo_light_level -Og)
if(TEVO_SANITIZE)
  set(_tevo_light_level -O1)
endif()
string(REPLACE "-O2" "${_tevo_light_level}" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
string(REPLACE "-O2" "${_tevo_light_level}" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
# At -O1 and -Og GCC 12 takes the moves of std::optional<QString> for reads
# of unset memory (it does not at -O2): that warning says nothing there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-Wno-maybe-uninitialized>)
endif()

# A release build (scripts/run's) optimises as the usual build does: -O3
# costs compile time for no gain a user sees in a screen program.
string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
string(REPLACE "-O3" "-O2" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")

# The application library is large: LLVM's linker links it several times
# faster than the default one, and every test program links against it.
option(TEVO_FAST_LINKER "Link with lld when the compiler can" ON)
if(TEVO_FAST_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TEVO_HAS_LLD)
  if(TEVO_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

find_program(TEVO_CCACHE ccache)
if(TEVO_CCACHE)
  # Precompiled headers need these so that ccache can still hit.
  set(_tevo_launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${TEVO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_tevo_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_tevo_launcher})
endif()

function(tevo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TEVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The core library's: no widget module is on its include path.
set(TEVO_CORE_PCH_HEADERS
  <QtCore/QtCore>
  <QtGui/QtGui>
  <QtNetwork/QtNetwork>
  <nlohmann/json.hpp>
  <memory>
  <optional>
  <string>
  <vector>
  <functional>
)
# The application's and its tests': the core's and the widgets.
set(TEVO_PCH_HEADERS ${TEVO_CORE_PCH_HEADERS} <QtWidgets/QtWidgets>)
