// The build's paths, in a file of their own: an object that holds a path of
// the clone differs from clone to clone, and ccache then cannot hand any
// other object of the tests from one clone to the next.
#include "build_paths.h"

#ifndef GPLOT2_EXIT_HOST
#define GPLOT2_EXIT_HOST ""
#define GPLOT2_EXIT_HOST_SHARED ""
#define GPLOT2_EXIT_HOST_ASAN ""
#endif

namespace testing_support {

const char* builtStubDirectory() { return GPLOT2_STUB_DIR; }
const char* platformConfigHeader() { return GPLOT2_PLATFORM_CONFIG_HEADER; }
const char* exitHost() { return GPLOT2_EXIT_HOST; }
const char* exitHostShared() { return GPLOT2_EXIT_HOST_SHARED; }
const char* exitHostAsan() { return GPLOT2_EXIT_HOST_ASAN; }

}  // namespace testing_support
