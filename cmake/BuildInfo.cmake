# Script mode: writes OUTPUT, the header that names the build (commit count, time, commit),
# run at every build. It is rewritten only when the checkout's commit changed, so the time is
# when the first build of that commit ran and an unchanged commit rebuilds nothing.
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_failed ERROR_QUIET)
execute_process(COMMAND git rev-list --count HEAD WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE number OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE count_failed ERROR_QUIET)
if(git_failed OR NOT commit MATCHES "^[0-9a-f]+$")
  set(commit "unknown")
endif()
if(count_failed OR NOT number MATCHES "^[0-9]+$")
  set(number "0")
endif()
set(key "// build ${number} ${commit}")
if(EXISTS ${OUTPUT})
  file(STRINGS ${OUTPUT} first LIMIT_COUNT 1)
  if(first STREQUAL key)
    return()
  endif()
endif()
string(TIMESTAMP seconds "%Y-%m-%dT%H:%M:%S" UTC)
string(TIMESTAMP micros "%f" UTC)
string(SUBSTRING "${micros}" 0 3 millis)
file(WRITE ${OUTPUT} "${key}
#define ZUVO_BUILD_NUMBER \"${number}\"
#define ZUVO_BUILD_TIME \"${seconds}.${millis}Z\"
#define ZUVO_BUILD_COMMIT \"${commit}\"
")
