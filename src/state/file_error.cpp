#include "state/file_error.h"

#include <cerrno>

#include "state/app_dir.h"

namespace olvaro {
namespace {

struct Failure {
  int error;
  const char* code;
  const char* name;
  const char* advice;  // what happened and what to do
};

const Failure* known(int error) {
  static const Failure FAILURES[] = {
      {ENOSPC, "ENOSPC", "kein freier Speicherplatz",
       "Auf dem Datenträger ist kein Platz mehr frei. Bitte schaffe Platz, zum Beispiel indem du "
       "nicht mehr benötigte Dateien löschst, und versuche es erneut."},
      {EDQUOT, "EDQUOT", "Speicherkontingent ausgeschöpft",
       "Dein Speicherkontingent auf diesem Datenträger ist ausgeschöpft. Bitte lösche nicht mehr "
       "benötigte Dateien oder bitte die Verwaltung deines Computers um ein größeres "
       "Kontingent, und versuche es erneut."},
      {EACCES, "EACCES", "keine Berechtigung",
       "GetOlvaro hat hier keine Schreibberechtigung. Bitte prüfe die Zugriffsrechte des Ordners "
       "und versuche es erneut."},
      {EPERM, "EPERM", "nicht erlaubt",
       "Das System erlaubt GetOlvaro diesen Zugriff nicht. Bitte prüfe die Zugriffsrechte des "
       "Ordners und versuche es erneut."},
      {EROFS, "EROFS", "Datenträger schreibgeschützt",
       "Der Datenträger ist schreibgeschützt. Bitte prüfe, ob er nur zum Lesen eingebunden ist, "
       "und versuche es erneut."},
      {EIO, "EIO", "Ein-/Ausgabefehler",
       "Der Datenträger meldet einen Lese- oder Schreibfehler. Bitte prüfe ihn mit dem "
       "Festplattendienstprogramm und versuche es erneut; hilft das nicht, schreibe an den "
       "Support."},
      {ENAMETOOLONG, "ENAMETOOLONG", "Name zu lang",
       "Ein Datei- oder Ordnername ist für den Datenträger zu lang. Bitte schreibe an den "
       "Support."},
      {EMLINK, "EMLINK", "zu viele Verknüpfungen",
       "Auf dem Datenträger hat eine Datei oder ein Ordner zu viele Verknüpfungen. Bitte schreibe "
       "an den Support."},
      {ENOTDIR, "ENOTDIR", "kein Ordner",
       "An der Stelle eines Ordners steht eine Datei. Bitte entferne sie und versuche es erneut."},
      {ENOENT, "ENOENT", "nicht vorhanden",
       "Eine Datei oder ein Ordner fehlt. Bitte versuche es erneut; hilft das nicht, schreibe an "
       "den Support."},
      {ENOEXEC, "ENOEXEC", "kein ausführbares Programm",
       "Ein Programm lässt sich auf diesem Computer nicht ausführen. Bitte schreibe an den "
       "Support."},
      {EISDIR, "EISDIR", "ein Ordner",
       "An der Stelle einer Datei steht ein Ordner. Bitte entferne ihn und versuche es erneut."},
  };
  for (const Failure& failure : FAILURES) {
    if (failure.error == error) return &failure;
  }
  return nullptr;
}

std::string advice(int error) {
  if (const Failure* failure = known(error)) {
    std::string text = failure->advice;
    if (text.ends_with("an den Support.")) {
      text.replace(text.size() - 1, 1, " (" + std::string(SUPPORT_EMAIL) + ").");
    }
    return text;
  }
  return "Ein Zugriff auf eine Datei ist fehlgeschlagen. Bitte versuche es erneut; hilft das "
         "nicht, schreibe an den Support (" +
         std::string(SUPPORT_EMAIL) + ").";
}

}  // namespace

std::string failure_name(int error) {
  if (const Failure* failure = known(error)) {
    return std::string(failure->name) + " (" + failure->code + ", Fehler " + std::to_string(error) +
           ")";
  }
  return "Fehler " + std::to_string(error);
}

FileError::FileError(int error, const std::string& detail)
    : std::system_error(error, std::generic_category()),
      text_(advice(error) + "\n" + detail + ": " + failure_name(error)) {}

}  // namespace olvaro
