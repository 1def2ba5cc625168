/*
 * Reads and raises the process's limit of open files and works out how many are left.
 * RaiseOpenFileLimit reads the limit back through OpenFileLimit, so a refused change shows in its
 * result.
 */
#include "common/utOpenFiles.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace tessaro {

namespace {

// A budget worked out from "no limit" still has to fit an int.
constexpr long long kUnlimited = 1 << 30;

}  // namespace

long long RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return OpenFileLimit();
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &raised);
  }
  return OpenFileLimit();
}

long long OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  // Tested before the cast, because the value for infinity would turn negative as a signed number.
  if (limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  return std::min<long long>(static_cast<long long>(limit.rlim_cur), kUnlimited);
}

int OpenFileCount() {
  DIR* folder = opendir("/proc/self/fd");
  if (!folder) return 0;
  int count = 0;
  while (const dirent* entry = readdir(folder))
    if (entry->d_name[0] != '.') ++count;
  closedir(folder);
  return std::max(0, count - 1);  // the folder being read
}

long long SpareFileCount(int reserve) {
  // With a limit of 1024, 30 files open and a reserve of 100, 894 remain.
  return std::max(0LL, OpenFileLimit() - OpenFileCount() - reserve);
}

}  // namespace tessaro
