#include "process_guard.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>
#include <new>

#include "fatal.h"

void out_of_memory() { fatal("out of memory"); }

void guard_process() {
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  // libcurl would write every connection's secrets to the file it names.
  ::unsetenv("SSLKEYLOGFILE");
  std::set_new_handler(out_of_memory);
}
