#include "app/player_app.h"

#include <csignal>

int main(int argc, char** argv) {
  // A file size limit fails the write that meets it (Save reports it)
  // instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  return AfxWinMain(theApp, argc, argv);
}
