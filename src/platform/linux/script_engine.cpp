#include "platform/linux/script_engine.hpp"

#include <cstdlib>

namespace tallyjot {

std::span<const ScriptEngineOption> script_engine_options() {
  static constexpr ScriptEngineOption kOptions[] = {
      // No compiled code: the pages are short documents, each prompt a new
      // one, and what the compilers made for one (some 7 MB for the hidden
      // settings page alone) served no other and stayed for the program's
      // life. The interpreter opens the prompt as fast.
      {"JSC_useJIT", "false"},
      // Every collection a full one. A closed prompt's document, promoted
      // while it was open, goes only with a full collection; the partial
      // ones let closed documents pile up by hundreds of megabytes until
      // the heap's own size rule or a timer that may never come brings one.
      {"JSC_useGenerationalGC", "false"},
  };
  return kOptions;
}

void choose_script_engine_options() {
  for (const auto& option : script_engine_options()) ::setenv(option.name, option.value, 0);
}

}  // namespace tallyjot
