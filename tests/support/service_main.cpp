#include <gtest/gtest.h>

#include "server/http.h"
#include "service_fixture.h"

int main(int argc, char** argv) {
  olvaro::http_global_init();
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  olvaro::test::remove_test_certs();
  return result;
}
