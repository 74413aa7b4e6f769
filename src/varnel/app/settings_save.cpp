#include "varnel/app/settings_save.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>

#include "varnel/app/settings.h"

namespace varnel {

namespace {

using Clock = std::chrono::steady_clock;

// ---- the writer thread

void sigterm_set(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGTERM);
}

void writer_run(Settings_Writer* w) {
  // SIGTERM is the window's to take: it closes the window, whose exit
  // path flushes this writer.
  sigset_t term;
  sigterm_set(&term);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  std::unique_lock<std::mutex> hold(w->lock);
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
    std::string bytes = std::move(w->pending);
    w->pending.clear();
    std::string path = w->path;
    taken = w->queued;
    hold.unlock();
    std::string error = settings_file_write(*w->fs, path, bytes);
    if (!error.empty()) fprintf(stderr, "Varnel could not save settings: %s\n", error.c_str());
    hold.lock();
    last = Clock::now();
    wrote = true;
    w->done = taken;
    w->written.notify_all();
  }
}

}  // namespace

Settings_Writer::~Settings_Writer() { settings_writer_stop(*this); }

void settings_writer_start(Settings_Writer& writer, File_System& fs, int64_t interval_ns) {
  if (writer.thread.joinable()) return;
  writer.fs = &fs;
  writer.interval_ns = interval_ns;
  writer.stopping = false;
  writer.thread = std::thread(writer_run, &writer);
}

void settings_writer_queue(Settings_Writer& writer, const std::string& path, std::string bytes) {
  {
    std::lock_guard<std::mutex> hold(writer.lock);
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
    writer.stopping = true;
  }
  writer.wake.notify_one();
  writer.thread.join();
}

}  // namespace varnel
