// olvaro-devservice: the local stand-in of the maker's web service, for development and the demo.
//   olvaro-devservice [--config FILE] [--port N] [--cert FILE --key FILE]
// Prints the port it listens on (on 127.0.0.1) as one line, then serves until SIGINT or SIGTERM.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "devservice/service.h"

int main(int argc, char** argv) {
  std::string config_file = OLVARO_DEMO_CONFIG;
  int port = 0;
  std::optional<olvaro::devservice::Tls> tls;
  std::string cert;
  std::string key;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--config") {
      config_file = argv[i + 1];
    } else if (option == "--port") {
      port = std::stoi(argv[i + 1]);
    } else if (option == "--cert") {
      cert = argv[i + 1];
    } else if (option == "--key") {
      key = argv[i + 1];
    } else {
      std::cerr << "Unbekannte Option: " << option << "\n";
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::cerr << "Option ohne Wert: " << argv[argc - 1] << "\n";
    return 2;
  }
  if (!cert.empty() || !key.empty()) tls = olvaro::devservice::Tls{cert, key};

  // Block the stop signals before any thread exists, so that only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    olvaro::devservice::Service service(olvaro::devservice::load_config(config_file));
    const int bound = service.start(port, tls);
    std::cout << bound << std::endl;
    std::cerr << "Stand-in-Dienst laeuft auf " << service.address() << " (Strg+C beendet ihn)"
              << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
  } catch (const std::exception& error) {
    std::cerr << "olvaro-devservice: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
