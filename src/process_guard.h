// What the process sets up before it reads anything: no core dump, since one
// would hold the credential, and memory that runs out as a fatal stop rather
// than an abort.
#pragma once

// Makes the process non-dumpable with a core size limit of 0, and has every
// failed allocation end the run with the fatal stop "out of memory".
void guard_process();

// The fatal stop for memory that ran out; allocates nothing.
[[noreturn]] void out_of_memory();
