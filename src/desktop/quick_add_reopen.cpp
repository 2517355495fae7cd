#include "desktop/quick_add_reopen.hpp"

namespace tallyjot {

// The close-and-reopen belongs to the quick-add window's life cycle and is
// filled in with it; until then an open window keeps its style.
void start_quick_add_reopen(App&) {}

}  // namespace tallyjot
