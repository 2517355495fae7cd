#include "core/app.hpp"

namespace tallyjot {

const char* liveness_text() {
  return "GTK3 (app.cpp) is working!";
}

}  // namespace tallyjot
