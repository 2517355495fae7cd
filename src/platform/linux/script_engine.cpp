#include "platform/linux/script_engine.hpp"

#include <cstdlib>

namespace tallyjot {

void choose_script_engine_options() {
  // No optimising tier: it pays off in long-running scripts, and the pages
  // are short documents. What it compiled for the hidden settings page at
  // the start (some 2 MB) served no other document and stayed for the
  // program's life.
  ::setenv("JSC_useDFGJIT", "false", 0);
}

}  // namespace tallyjot
