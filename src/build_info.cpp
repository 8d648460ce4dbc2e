/*
 * Returns the build number, time and commit as strings, taken from macros the generated header may
 * define, with a fixed fallback for each one left undefined.
 */
#include "build_info.h"

// Written at each build by cmake/BuildInfo.cmake.
#include "build_info_values.h"

#ifndef ZUVO_BUILD_NUMBER
#define ZUVO_BUILD_NUMBER "0"
#endif
#ifndef ZUVO_BUILD_TIME
#define ZUVO_BUILD_TIME "1970-01-01T00:00:00.000Z"
#endif
#ifndef ZUVO_BUILD_COMMIT
#define ZUVO_BUILD_COMMIT "unknown"
#endif

namespace zuvo::build_info {

std::string build_number()
{
    return ZUVO_BUILD_NUMBER;
}
std::string build_time()
{
    return ZUVO_BUILD_TIME;
}
std::string commit()
{
    return ZUVO_BUILD_COMMIT;
}

} // namespace zuvo::build_info
