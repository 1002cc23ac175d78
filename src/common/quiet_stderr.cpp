/*
 * Redirects the descriptor itself, so lines that bypass stdio are caught too. One nested_hold
 * counts the holders, and its mutex also guards `turned_away`.
 */
#include "common/quiet_stderr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "common/nested_hold.h"

namespace {
nested_hold quiet;
int turned_away = -1;  // the stderr before the first quiet_stderr, while any lives
}  // namespace

quiet_stderr::quiet_stderr() {
  quiet.take([] {
    // Text already buffered still goes to the real stderr.
    std::fflush(stderr);
    turned_away = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (turned_away >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  });
}

quiet_stderr::~quiet_stderr() {
  quiet.let_go([] {
    // The descriptor could not be duplicated, so stderr was never redirected.
    if (turned_away < 0) return;
    std::fflush(stderr);
    dup2(turned_away, STDERR_FILENO);
    close(turned_away);
    turned_away = -1;
  });
}

own_stderr::own_stderr() { quiet.mutex().lock(); }

own_stderr::~own_stderr() { quiet.mutex().unlock(); }

// Reads `turned_away` under the lock the constructor took.
int own_stderr::fd() const { return turned_away >= 0 ? turned_away : STDERR_FILENO; }
