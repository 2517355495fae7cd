#include "app/run.hpp"

int main(int argc, char** argv) {
  return tallyjot::app_main(argc, argv);
}
