#include "tests/support/child.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lb::test {

long peakKiBOfChild(const std::function<bool()>& work) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  // _exit: the child leaves without running the test program's exit handlers a second time.
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

}  // namespace lb::test
