#include "app/run.hpp"

int main() {
  tallyjot::app_main();
  return 0;
}
