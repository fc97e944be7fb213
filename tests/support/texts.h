#pragma once

#include <string>

// The texts the user reads and the caller receives, written out as they must read. Tests compare
// what the program really gives with these, never with the program's own constants, so that a
// changed or misspelt text fails.
namespace olvaro::test::texts {

// Installation stages, in the order in which they are reported.
inline constexpr const char* DOWNLOADING = "Lade dein persoenliches Setup herunter ...";
inline constexpr const char* UNPACKING = "Entpacke Setup ...";
inline constexpr const char* INSTALLING_PACKAGES =
    "Installiere ben\xC3\xB6tigte Pakete (kann beim ersten Mal einige Minuten dauern) ...";

// Failures of the login and the download.
inline constexpr const char* WRONG_LOGIN = "E-Mail oder Passwort falsch.";
inline constexpr const char* ACCESS_DENIED = "Zugriff verweigert.";
inline constexpr const char* UNEXPECTED_LOGIN_ANSWER =
    "Login fehlgeschlagen (unerwartete Server-Antwort).";
inline constexpr const char* SESSION_EXPIRED_MARKER = "SESSION_EXPIRED";
inline std::string no_configuration(const std::string& display_domain) {
  return "Noch keine Konfiguration gespeichert - bitte zuerst auf " + display_domain +
         "/app Module auswaehlen.";
}
inline constexpr const char* UNKNOWN_DEVICE = "Unbekanntes Geraet";

// Failures of the setup script.
inline constexpr const char* SETUP_TOO_LONG =
    "Setup hat zu lange gedauert (>15 Min.) und wurde abgebrochen. Bitte Internetverbindung "
    "pruefen und erneut versuchen.";
inline constexpr const char* SETUP_FAILED = "Setup ist fehlgeschlagen:\n";

// The missing-interpreter dialog.
inline constexpr const char* MISSING_PYTHON_TITLE = "GetOlvaro";
inline std::string missing_python(const std::string& support_email) {
  return "Olvaro konnte nicht gestartet werden, weil auf diesem Mac kein python3 gefunden "
         "wurde.\n\nBitte pruefe im Terminal mit 'python3 --version', ob Python installiert ist "
         "(z. B. ueber 'xcode-select --install' oder brew.sh).\n\nBleibt der Fehler bestehen, "
         "wende dich mit der Datei ~/Library/Application Support/GetOlvaro/launcher_debug.log an " +
         support_email + ".";
}

// The setup view.
inline constexpr const char* SETUP_STARTING = "Starte ...";
inline constexpr const char* SETUP_DONE = "Fertig - Olvaro startet ...";

// The application's folders and the room on the disk.
inline std::string foreign_folder(const std::string& folder) {
  return "GetOlvaro kann hier nichts speichern, weil ein Ordner einem anderen Benutzerkonto "
         "gehört. Bitte entferne den Ordner oder übertrage ihn im Finder (Informationen, Freigabe "
         "& Zugriffsrechte) auf dein Benutzerkonto, und versuche es erneut.\nOrdner: " +
         folder;
}
inline std::string disk_too_full(const std::string& needed_mb, const std::string& folder) {
  return "Auf dem Datenträger ist nicht genug Platz für das Setup-Paket. Bitte schaffe Platz, zum "
         "Beispiel indem du nicht mehr benötigte Dateien löschst, und versuche es erneut.\nEs "
         "braucht mindestens " +
         needed_mb + " MB freien Speicher für " + folder + ", frei sind ";
}
inline constexpr const char* DISK_TOO_FULL_END = " MB.";

// A failure of the file system begins with what happened, by the failure, and what to do; the
// detail (the step with the file, the failure, its code) follows on a line of its own.
inline constexpr const char* NO_ROOM_LEFT =
    "Auf dem Datenträger ist kein Platz mehr frei. Bitte schaffe Platz";
inline constexpr const char* QUOTA_USED_UP =
    "Dein Speicherkontingent auf diesem Datenträger ist ausgeschöpft. Bitte lösche";
inline constexpr const char* NOT_ALLOWED_TO_WRITE =
    "GetOlvaro hat hier keine Schreibberechtigung. Bitte prüfe die Zugriffsrechte";
inline constexpr const char* READ_ONLY_VOLUME = "Der Datenträger ist schreibgeschützt. Bitte prüfe";
inline constexpr const char* DISK_FAULT =
    "Der Datenträger meldet einen Lese- oder Schreibfehler. Bitte prüfe ihn";

}  // namespace olvaro::test::texts
