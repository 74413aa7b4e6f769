#pragma once
// Saving the settings file off the UI thread. A keystroke that changes a
// persisted value (an arrow key moves the selection) must never wait for
// the disk: the UI thread encodes the file and hands the bytes to a writer
// thread, which coalesces a burst of changes into one write at most every
// `interval_ns` and always writes the last state. The write itself stays
// atomic and durable (see `settings_file_write`). Everything queued is on
// disk after `settings_writer_flush` and after the writer is stopped or
// destroyed; SIGTERM closes the window, and its exit path stops the writer.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace varnel {

struct File_System;

inline constexpr int64_t settings_write_interval_ns = 300'000'000;

struct Settings_Writer {
  // ---- set at start, read by the writer thread
  File_System* fs = nullptr;
  int64_t interval_ns = settings_write_interval_ns;

  // ---- shared, guarded by `lock`
  std::mutex lock;
  std::condition_variable wake;     // the writer: something queued, a flush or the stop
  std::condition_variable written;  // the flushers: a write finished
  std::string path;                 // of the newest queued state
  std::string pending;              // the newest state not yet taken by the writer
  uint64_t queued = 0;              // states queued so far
  uint64_t done = 0;                // states on disk or failed, counting the skipped ones
  int hurry = 0;                    // flushes waiting: write without the pause
  bool stopping = false;

  std::thread thread;

  Settings_Writer() = default;
  Settings_Writer(const Settings_Writer&) = delete;
  Settings_Writer& operator=(const Settings_Writer&) = delete;
  // Flushes and joins.
  ~Settings_Writer();
};

// Starts the writer thread; every write goes through `fs`.
void settings_writer_start(Settings_Writer& writer, File_System& fs,
                           int64_t interval_ns = settings_write_interval_ns);
// Queues the whole file; replaces a state that was queued but not yet taken.
void settings_writer_queue(Settings_Writer& writer, const std::string& path, std::string bytes);
// Returns once every state queued before the call is written (or failed).
void settings_writer_flush(Settings_Writer& writer);
// Flushes, then ends the thread; queued states after it are dropped.
void settings_writer_stop(Settings_Writer& writer);

}  // namespace varnel
