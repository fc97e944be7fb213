#include "state/app_dir.h"

int main() {
  olvaro::init_module_constants();
  return 0;
}
