# Script mode: the Vite build of the interface into OUT_DIR, given the build's number and time
# from INFO (the header BuildInfo.cmake writes), so its About card names the same build.
file(STRINGS ${INFO} lines REGEX "^#define ZUVO_BUILD_(NUMBER|TIME) ")
foreach(line ${lines})
  if(line MATCHES "^#define (ZUVO_BUILD_[A-Z]+) \"([^\"]*)\"")
    set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
  endif()
endforeach()
execute_process(COMMAND ${NPM} run --silent build -- --outDir ${OUT_DIR} --emptyOutDir --logLevel warn
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "The interface's build failed")
endif()
