// TevoGate: the site gateway, run as a service or with -debug in a console.
#include <clocale>

#include "gateway/service/service_entry.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");  // console output in the terminal's character set
  return tevo::gateway::ProgramEntry(argc, argv);
}
