#include "desktop/quick_add.hpp"

namespace tallyjot {

// The close-and-reopen comes with the quick-add window's life cycle; until
// then an open window keeps its style.
void start_reopen_quick_add_window(App&) {}

}  // namespace tallyjot
