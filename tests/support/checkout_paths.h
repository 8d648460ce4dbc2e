#pragma once

// Where this checkout, its build and the shared test data lie. They come from one small
// object generated when the build is configured, not from definitions on each program's
// command line: the test and benchmark objects then do not depend on the checkout's path, and
// the compiler cache shares them between checkouts.

namespace zuvo::checkout {

extern const char* const kSourceDir; // the checkout
extern const char* const kBinaryDir; // its build directory
extern const char* const kTestDataDir; // ../shared/testdata beside the checkout

} // namespace zuvo::checkout

#define ZUVO_SOURCE_DIR (::zuvo::checkout::kSourceDir)
#define ZUVO_BINARY_DIR (::zuvo::checkout::kBinaryDir)
#define ZUVO_TESTDATA_DIR (::zuvo::checkout::kTestDataDir)
