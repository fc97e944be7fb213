// The move offer: a launcher run from its disk image, or translocated out of the Downloads folder,
// keeps the image busy or may lose its folder while it runs; the Applications folder is its place.

#include "product_start/app_move.h"

#include <unistd.h>

#include <exception>
#include <system_error>

#include "process/spawn.h"
#include "product_start/app_place.h"
#include "state/debug_log.h"
#include "state/file_error.h"

namespace olvaro {
namespace {

namespace fs = std::filesystem;

std::string offer_text(const AppPlace& place, const fs::path& target) {
  const std::string why =
      place.translocated
          ? "macOS startet GetOlvaro gerade von einem vorübergehenden, schreibgeschützten Ort, "
            "weil die App noch nicht im Ordner „Programme“ liegt. Dieser Ort kann verschwinden, "
            "während Olvaro läuft."
          : "GetOlvaro läuft gerade von einem schreibgeschützten Laufwerk, etwa dem geöffneten "
            "Disk-Image. Dann braucht jeder spätere Start dieses Laufwerk wieder.";
  return why + "\n\nSoll GetOlvaro jetzt nach „" + target.string() +
         "“ kopiert und von dort gestartet werden?";
}

// Copies the bundle beside target under a temporary name, then puts it in target's place, so that
// no half copy ever stands there. Links stay links, as a signed bundle holds them.
void copy_bundle(const fs::path& bundle, const fs::path& target) {
  fs::create_directories(target.parent_path());
  const fs::path part = target.parent_path() / (".GetOlvaro.app." + std::to_string(::getpid()));
  fs::remove_all(part);
  try {
    fs::copy(bundle, part, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(target);
    fs::rename(part, target);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(part, ignored);
    throw;
  }
}

// The failure in German: a file system's with the file it concerned, else its own text.
std::string failure_detail(const std::exception& e) {
  if (const auto* failure = dynamic_cast<const fs::filesystem_error*>(&e)) {
    return failure->path1().string() + ": " + failure_name(failure->code().value());
  }
  return e.what();
}

}  // namespace

// Security's libsecurity_translocate runs a translocated app as <mount>/d/<name>.app, the mount
// being <temporary folder>/AppTranslocation/<UUID>/ (SecTranslocateShared.cpp).
bool is_translocation_path(const fs::path& bundle) {
  const fs::path mount = bundle.parent_path().parent_path();
  return bundle.extension() == ".app" && bundle.parent_path().filename() == "d" &&
         !mount.filename().empty() && mount.parent_path().filename() == "AppTranslocation";
}

bool offer_to_move(const YesNoQuestion& ask, const AppStart& start, const ErrorDialog& show_error) {
  const AppPlace place = app_place();
  if (place.bundle.empty() || !(place.read_only || place.translocated)) return false;
  const fs::path target = place.applications / "GetOlvaro.app";
  if (!ask("GetOlvaro in den Ordner „Programme“ bewegen?", offer_text(place, target))) {
    return false;
  }
  try {
    copy_bundle(place.bundle, target);
    start(target);
    _debug_log("offer_to_move: nach " + target.string() + " kopiert und dort gestartet");
    return true;
  } catch (const std::exception& e) {
    _debug_log(std::string("offer_to_move: ") + e.what());
    show_error("GetOlvaro - Fehler",
               "GetOlvaro konnte nicht nach „" + target.string() +
                   "“ kopiert und von dort gestartet werden. Bitte ziehe GetOlvaro im Finder in "
                   "den Ordner „Programme“ und starte es von dort.\n\n" +
                   failure_detail(e));
  }
  return false;
}

}  // namespace olvaro
