// The process's budget of open files: a file geodatabase keeps two files open for every class it has
// read or written, so long runs raise their limit and count what they may still open.
#pragma once

namespace tessaro {

//! Raises the soft limit of open files (RLIMIT_NOFILE) to the hard limit. Returns the soft limit in
//! force afterwards (unchanged when the system refuses).
long long RaiseOpenFileLimit();

//! The soft limit of open files; a large number when there is none.
long long OpenFileLimit();

//! How many files the process has open now (the entries of /proc/self/fd); 0 when that cannot be read.
int OpenFileCount();

//! How many more files the process may open while leaving \a reserve of its limit to the libraries
//! (fonts, databases, pipes); never below 0.
long long SpareFileCount(int reserve);

}  // namespace tessaro
