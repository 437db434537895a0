# Read by Qt's build for Windows after its project() call
# (CMAKE_PROJECT_INCLUDE, set by scripts/setup-mingw.sh): the HarfBuzz that
# Qt bundles is compiled as a unity build, a few of its sources per compile.
# HarfBuzz's sources are made to be compiled together (its own harfbuzz.cc
# includes them all), and each one alone spends most of its time on the same
# headers: about 207 s of compile time become about 94.
include_guard(GLOBAL)

function(quandor_unity_harfbuzz)
  if(TARGET BundledHarfbuzz)
    set_target_properties(BundledHarfbuzz PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 14)
  endif()
endfunction()

# The target does not exist yet: set it once Qt's top folder is read.
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL quandor_unity_harfbuzz)
