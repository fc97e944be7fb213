#pragma once

#include <cctype>
#include <string>

// Whether a text of the launcher's own is written as German a careful app writes: no word spelt
// without its umlauts or ß, and no English of a library.
namespace olvaro::test {

// The first misspelt or English word found in text, or "" when there is none.
inline std::string misspelt_word(const std::string& text) {
  static const char* const WORDS[] = {
      "moeglich",     "ueber",        "fuer",          "gueltig",     "aufgeloest",
      "bestaetig",    "vollstaendig", "zeitueber",     "pruef",       "uebertr",
      "gross",        "schliess",     "unverstaend",   "gehoert",     "vertrauenswuerdig",
      "liess",        "identitaet",   "spaeter",       "geoeffnet",   "beschaedigt",
      "datentraeger", "unterstuetz",  "verschluessel", "ausgefuehrt", "oberflaeche",
      "error",        "failed",       "handshake",     "timeout",     "connection",
      "refused",      "no such",      "permission",    "denied"};
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : WORDS) {
    if (lower.find(word) != std::string::npos) return word;
  }
  return {};
}

}  // namespace olvaro::test
