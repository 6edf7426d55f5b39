// Where this build put what the tests start or read.
#ifndef GPLOT2_TEST_BUILD_PATHS_H
#define GPLOT2_TEST_BUILD_PATHS_H

namespace testing_support {

// The directory the build puts the recording stand-in in.
const char* builtStubDirectory();

// The library's generated header of platform features.
const char* platformConfigHeader();

// The builds of tests/exit_host.cpp: the library linked statically, shared,
// and under AddressSanitizer ("" where no such build is made).
const char* exitHost();
const char* exitHostShared();
const char* exitHostAsan();

}  // namespace testing_support

#endif
