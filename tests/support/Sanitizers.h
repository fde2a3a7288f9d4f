#pragma once

// ZORVEL_SANITIZED: built with AddressSanitizer or ThreadSanitizer, whose
// shadow memory counts in a process's memory and address space, and which
// run the programs several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZORVEL_SANITIZED 1
#endif
