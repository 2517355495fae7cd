#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace tallyjot {

class WebkitShell;

// The test build lets WebKitWebDriver drive the program: the context allows
// automation, and a session names the program and drives the window `main`
// (or the first window). The shipped build does nothing here.
void allow_automation(WebKitWebContext* context, WebkitShell& shell);

// Test builds only: the origin named by TALLYJOT_TEST_FOREIGN_ORIGIN, whose
// pages a window may show in place; empty in the shipped build.
std::string foreign_origin_for_tests();

}  // namespace tallyjot
