/*
 * Saves the settings file on a thread of its own, and lets a SIGTERM run a callback before the
 * process ends. Queuing stores only the newest path and bytes and raises `queued` under the
 * writer's mutex. The thread writes outside the lock, sets `done` to the count it took and wakes
 * `written`, which flush waits on. A Term_Flush blocks SIGTERM in the thread that starts it, reads
 * the signal from a signalfd on its own thread, runs `on_term` and then raises the signal again
 * with its default action. Each start is undone by its stop, which the destructors call.
 */
#include "varnel/settings_save.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "varnel/settings.h"

namespace varnel {

namespace {

using Clock = std::chrono::steady_clock;

// ---- the writer thread

void sigterm_set(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGTERM);
}

void writer_run(Settings_Writer* w) {
  // SIGTERM belongs to the thread that flushes this writer before the end;
  // taken here it would end the process in the middle of a write.
  sigset_t term;
  sigterm_set(&term);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  std::unique_lock<std::mutex> hold(w->lock);
  // `taken` is the `queued` count whose bytes were last picked up; while the two are equal there
  // is nothing new, so a stop at that moment ends the loop.
  uint64_t taken = 0;
  bool wrote = false;
  Clock::time_point last{};
  for (;;) {
    w->wake.wait(hold, [&] { return w->stopping || w->queued != taken; });
    if (w->queued == taken) break;  // stopping with nothing left
    // The first change after a quiet spell goes at once; the rest of its
    // burst waits for the pause and leaves only its newest state.
    if (wrote)
      w->wake.wait_until(hold, last + std::chrono::nanoseconds(w->interval_ns),
                         [&] { return w->hurry || w->stopping; });
    // Only the newest bytes exist: three queues inside one pause leave the third's bytes, and
    // `taken` jumps by three at once.
    std::string bytes = std::move(w->pending);
    w->pending.clear();
    std::string path = w->path;
    taken = w->queued;
    // The file is written without the lock, so callers of queue and flush never wait on the disk.
    hold.unlock();
    std::string error = settings_file_write(*w->fs, path, bytes);
    if (!error.empty()) fprintf(stderr, "Varnel could not save settings: %s\n", error.c_str());
    hold.lock();
    // `last` is stamped after the write, so the pause is counted from the write's end.
    last = Clock::now();
    wrote = true;
    // Setting `done` to `taken` wakes every flush whose target is at most that count.
    w->done = taken;
    w->written.notify_all();
  }
}

// ---- the SIGTERM watch

void term_run(Term_Flush* watch) {
  pollfd fds[2] = {{watch->signal_fd, POLLIN, 0}, {watch->stop_fd, POLLIN, 0}};
  for (;;) {
    int n = poll(fds, 2, -1);
    // A signal that interrupts poll is retried; any other poll error, or a value on the stop
    // eventfd, ends the watch.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    signalfd_siginfo info;
    // A short read of the signalfd is ignored and the watch goes on.
    if (read(watch->signal_fd, &info, sizeof info) != ssize_t(sizeof info)) continue;
    if (watch->on_term) watch->on_term();
    // Now let the signal do what it always did: end the process.
    signal(SIGTERM, SIG_DFL);
    sigset_t set;
    sigterm_set(&set);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // With the default action back and SIGTERM unblocked in this thread, raise ends the process;
    // _exit with 128 + SIGTERM runs only if raise returns.
    raise(SIGTERM);
    _exit(128 + SIGTERM);
  }
}

void term_close(Term_Flush& watch) {
  if (watch.signal_fd >= 0) close(watch.signal_fd);
  if (watch.stop_fd >= 0) close(watch.stop_fd);
  watch.signal_fd = watch.stop_fd = -1;
  // The mask is unblocked only when start found SIGTERM unblocked, and only in the thread that
  // calls this.
  if (watch.restore_mask) {
    sigset_t set;
    sigterm_set(&set);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    watch.restore_mask = false;
  }
}

}  // namespace

Settings_Writer::~Settings_Writer() { settings_writer_stop(*this); }

void settings_writer_start(Settings_Writer& writer, Rewrite_Fs& fs, int64_t interval_ns) {
  // A second start while the thread runs changes nothing, not even `fs` or the interval.
  if (writer.thread.joinable()) return;
  writer.fs = &fs;
  writer.interval_ns = interval_ns;
  writer.stopping = false;
  writer.thread = std::thread(writer_run, &writer);
}

void settings_writer_queue(Settings_Writer& writer, const std::string& path, std::string bytes) {
  {
    std::lock_guard<std::mutex> hold(writer.lock);
    // Once stop has begun, newly queued bytes are dropped.
    if (writer.stopping) return;
    writer.path = path;
    writer.pending = std::move(bytes);
    ++writer.queued;
  }
  writer.wake.notify_one();
}

void settings_writer_flush(Settings_Writer& writer) {
  std::unique_lock<std::mutex> hold(writer.lock);
  if (!writer.thread.joinable()) return;
  // A flush waits only for what was queued when it was called; `hurry` is a count, so several
  // flushers can each cut the pause short and take back only their own share.
  uint64_t target = writer.queued;
  if (writer.done >= target) return;
  ++writer.hurry;
  writer.wake.notify_one();
  writer.written.wait(hold, [&] { return writer.done >= target; });
  --writer.hurry;
}

void settings_writer_stop(Settings_Writer& writer) {
  {
    std::lock_guard<std::mutex> hold(writer.lock);
    if (!writer.thread.joinable()) return;
    // The writer still writes whatever was queued before this, because its loop exits only when
    // nothing is left.
    writer.stopping = true;
  }
  writer.wake.notify_one();
  writer.thread.join();
}

Term_Flush::~Term_Flush() { term_flush_stop(*this); }

bool term_flush_start(Term_Flush& watch, std::function<void()> on_term) {
  if (watch.thread.joinable()) return true;
  // A SIGTERM the parent chose to ignore stays ignored.
  struct sigaction current;
  if (sigaction(SIGTERM, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return false;
  sigset_t set, old;
  sigterm_set(&set);
  if (pthread_sigmask(SIG_BLOCK, &set, &old) != 0) return false;
  // Records whether SIGTERM was unblocked before, so that stop restores exactly that state.
  watch.restore_mask = !sigismember(&old, SIGTERM);
  // The signalfd can read SIGTERM because the signal stays blocked here; threads created from this
  // thread afterwards inherit the block.
  watch.signal_fd = signalfd(-1, &set, SFD_CLOEXEC);
  watch.stop_fd = eventfd(0, EFD_CLOEXEC);
  if (watch.signal_fd < 0 || watch.stop_fd < 0) {
    term_close(watch);
    return false;
  }
  watch.on_term = std::move(on_term);
  watch.thread = std::thread(term_run, &watch);
  return true;
}

void term_flush_stop(Term_Flush& watch) {
  if (watch.thread.joinable()) {
    uint64_t one = 1;
    // The eventfd write is retried on EINTR so that the watch sees the stop before join waits.
    while (write(watch.stop_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    watch.thread.join();
  }
  term_close(watch);
}

}  // namespace varnel
