/*
 * Runs sqlite3 as a child process with its standard output on a pipe and collects what it prints
 * until the pipe closes; a failed pipe or spawn gives an empty text.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/sqlite_cli.h"

extern char** environ;

namespace testsupport {

std::string SqliteCli(const std::filesystem::path& db, const std::string& sql) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string file = db.string();
  const char* argv[] = {"sqlite3",    "-readonly", "-batch", "-noheader",
                        file.c_str(), sql.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must go before the read loop: while it stays open, read would never
  // report end of file.
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  if (rc == 0) waitpid(pid, nullptr, 0);
  return out;
}

}  // namespace testsupport
