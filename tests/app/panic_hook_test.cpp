#include "app/panic_hook.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace tallyjot {
namespace {

TEST(PanicHook, AnUncaughtExceptionOnAnyThreadIsOneLineAndCode101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        panic_hook();
        std::thread([] { throw std::runtime_error("boom in a worker"); }).join();
      },
      ::testing::ExitedWithCode(101), "^Application panicked: boom in a worker\n$");
  EXPECT_EXIT(
      {
        panic_hook();
        std::thread([] { throw 42; }).join();
      },
      ::testing::ExitedWithCode(101),
      "^Application panicked: an uncaught exception of a non-standard type\n$");
}

TEST(PanicHook, AFatalSignalIsReportedTheSameWay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGSEGV, SIGABRT, SIGFPE}) {
    EXPECT_EXIT(
        {
          panic_hook();
          std::raise(sig);
        },
        ::testing::ExitedWithCode(101), "^Application panicked: fatal signal SIG");
  }
}

}  // namespace
}  // namespace tallyjot
