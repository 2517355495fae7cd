#include "app/panic_hook.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/log.hpp"
#include "platform/linux/child_processes.hpp"

namespace tallyjot {
namespace {

std::string describe_current_exception() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an uncaught exception of a non-standard type";
  }
}

[[noreturn]] void on_terminate() {
  report_panic(describe_current_exception());
  end_child_processes(SIGKILL, 0);
  std::fflush(nullptr);
  std::_Exit(101);
}

volatile std::sig_atomic_t in_fatal_signal = 0;

void on_fatal_signal(int sig) {
  if (in_fatal_signal != 0) std::_Exit(101);
  in_fatal_signal = 1;
  alarm(3);  // should the report itself hang, end anyway
  const char* name = "a fatal signal";
  switch (sig) {
    case SIGSEGV:
      name = "fatal signal SIGSEGV (invalid memory access)";
      break;
    case SIGBUS:
      name = "fatal signal SIGBUS (bus error)";
      break;
    case SIGFPE:
      name = "fatal signal SIGFPE (arithmetic error)";
      break;
    case SIGILL:
      name = "fatal signal SIGILL (illegal instruction)";
      break;
    case SIGABRT:
      name = "fatal signal SIGABRT (aborted)";
      break;
    default:
      break;
  }
  report_panic(name);
  end_child_processes(SIGKILL, 0);
  std::_Exit(101);
}

}  // namespace

void panic_hook() {
  std::set_terminate(on_terminate);
  // A stack of its own, so that a stack overflow can still be reported.
  static char alt_stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  sigaltstack(&ss, nullptr);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &action, nullptr);
}

}  // namespace tallyjot
