// The process's limit of open files: raised from a low soft limit to the hard one, and the count of
// the files still to be opened following what is opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "common/utOpenFiles.h"

using namespace tessaro;

namespace {

//! The limit as it was, put back at the end of the scope.
class TSavedLimit {
 public:
  TSavedLimit() { getrlimit(RLIMIT_NOFILE, &saved); }
  ~TSavedLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
  rlimit saved{};
};

}  // namespace

TEST(OpenFiles, ALowSoftLimitIsRaisedToTheHardOne) {
  const TSavedLimit saved;
  rlimit low = saved.saved;
  low.rlim_cur = std::min<rlim_t>(saved.saved.rlim_max, 200);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  ASSERT_EQ(OpenFileLimit(), 200);

  const long long raised = RaiseOpenFileLimit();
  rlimit now{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, now.rlim_max);
  EXPECT_EQ(now.rlim_max, saved.saved.rlim_max);  // the hard limit stays
  if (now.rlim_max != RLIM_INFINITY) EXPECT_EQ(raised, static_cast<long long>(now.rlim_max));
}

TEST(OpenFiles, TheSpareFilesFollowWhatIsOpen) {
  const TSavedLimit saved;
  rlimit limit = saved.saved;
  limit.rlim_cur = std::min<rlim_t>(saved.saved.rlim_max, 300);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  const int before = OpenFileCount();
  ASSERT_GT(before, 2);  // at least the standard streams
  EXPECT_EQ(SpareFileCount(10), 300 - before - 10);
  const int opened[] = {open("/dev/null", O_RDONLY | O_CLOEXEC), open("/dev/null", O_RDONLY | O_CLOEXEC)};
  EXPECT_EQ(OpenFileCount(), before + 2);
  EXPECT_EQ(SpareFileCount(10), 300 - before - 12);
  for (int fd : opened) close(fd);
  EXPECT_EQ(SpareFileCount(1000), 0);  // never below nothing
}
