#include "app_place_stand_in.h"

namespace olvaro {
namespace {

AppPlace& given() {
  static AppPlace place;
  return place;
}

}  // namespace

AppPlace app_place() {
  return given();
}

void test::use_app_place(const AppPlace& place) {
  given() = place;
}

}  // namespace olvaro
