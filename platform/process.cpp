#include "platform/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrlp {

bool start_detached(const std::string& program, const std::vector<std::string>& args, std::string* reason) {
  if (reason) reason->clear();
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // Two forks, so the program is adopted by init and never left as a zombie;
  // the pipe reports a failed exec (it closes unread when exec succeeds).
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (child == 0) {
    ::close(fds[0]);
    const pid_t started = ::fork();
    if (started == 0) {
      ::setsid();
      ::execv(argv[0], argv.data());
    } else if (started > 0) {
      ::_exit(0);
    }
    const int e = errno;
    ssize_t ignored = ::write(fds[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int e = 0;
  ssize_t n;
  while ((n = ::read(fds[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  ::close(fds[0]);
  if (n == ssize_t(sizeof e)) {
    if (reason) *reason = std::strerror(e);
    return false;
  }
  return true;
}

}  // namespace vrlp
