// TevoGate: the site gateway, run as a service or with -debug in a console.
#include <clocale>

#include "gateway/service/service_entry.h"
#include "platform/sync.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");  // console output in the terminal's character set
  // One thread per connection: a few shared arenas keep a burst of connections from
  // leaving memory behind in one arena per thread.
  tevo::platform::LimitAllocatorArenas(8);
  // After a burst every arena's freed memory goes back, not only the main one's.
  tevo::platform::ReturnFreedMemoryPromptly();
  return tevo::gateway::ProgramEntry(argc, argv);
}
