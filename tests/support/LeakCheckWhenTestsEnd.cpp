// In an AddressSanitizer build every test program looks for leaks once its tests have ended, not
// in the last handler of the process's exit. By then Qt has let the threads of its global thread
// pool go without joining them, and a thread still ending while the leak check stops every thread
// now and then crashed the check itself ("Tracer caught signal 11"), failing a test that had
// passed. When the tests end those threads are idle. The exit handler does not check again.
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

namespace {

class LeakCheckWhenTestsEnd : public ::testing::Environment {
public:
    void TearDown() override { __lsan_do_leak_check(); }
};

const ::testing::Environment* const kLeakCheck =
    ::testing::AddGlobalTestEnvironment(new LeakCheckWhenTestsEnd);

}  // namespace
