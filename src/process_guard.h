// What the process sets up before it reads anything: no core dump, since one
// would hold the credential; no TLS key log, which would open every
// connection, the one that carries the credential included, to whoever reads
// it; and memory that runs out as a fatal stop rather than an abort.
#pragma once

// Makes the process non-dumpable with a core size limit of 0, removes
// SSLKEYLOGFILE from the environment before libcurl or OpenSSL can read it,
// and has every failed allocation end the run with the fatal stop "out of
// memory".
void guard_process();

// The fatal stop for memory that ran out; allocates nothing.
[[noreturn]] void out_of_memory();
