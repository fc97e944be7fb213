// Tests only: the system's python3 check answered as a test says (system_python_stand_in.h),
// linked into the install tests in place of the system's.
#include "system_python_stand_in.h"

#include "product_start/system_python.h"

namespace olvaro {
namespace {

bool g_installed = true;
int g_asked = 0;

}  // namespace

bool system_python_runs() {
  ++g_asked;
  return g_installed;
}

namespace test {

void use_developer_tools(bool installed) {
  g_installed = installed;
  g_asked = 0;
}

int developer_tools_asked() {
  return g_asked;
}

}  // namespace test
}  // namespace olvaro
