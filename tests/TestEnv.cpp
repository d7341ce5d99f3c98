// Gives every test program the source and build folders, also when it is started by hand:
// ZARN_SOURCE_DIR and ZARN_BINARY_DIR are set unless the environment already names them.
#include <cstdlib>

namespace {
struct TTestEnv {
  TTestEnv() {
    setenv("ZARN_SOURCE_DIR", ZARN_TEST_SOURCE_DIR, 0);
    setenv("ZARN_BINARY_DIR", ZARN_TEST_BINARY_DIR, 0);
  }
};
const TTestEnv g_TestEnv;
}  // namespace
