// Replay disk writer: single-producer single-consumer byte ring, one writer thread, 64 KiB stream buffers.
#include "diag/replay_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/base.h"
#include "platform/platform.h"

namespace {

// Message kinds carried in the ring header: the replay_writer_ calls queue them on the producer
// side, and process() turns each one into file work on the writer thread.
enum Kind : uint32_t {
  kBegin = 1,
  kAttach = 2,
  kText = 3,
  kHash = 4,
  kRemove = 5,
  kClose = 6,
  kRawSide = 7,
  kFlush = 8
};
// A failure is terminal, since nothing sets the state back to kHealthy. The producer side sets
// kInvalid for a malformed message; the writer thread sets kWriteFailed.
enum State : uint32_t { kHealthy = 0, kInvalid = 2, kWriteFailed = 3 };

constexpr const char* kFellBehind = "replay disk writer fell behind; bounded queue full";
constexpr const char* kInvalidWrite = "invalid or oversized replay write";
constexpr const char* kWriteFailedText = "replay file write failed";

// Shared between one producer thread and the writer thread. write_pos, needed, begun and committed
// belong to the producer and are not atomic; the two sides meet only through consumer, producer,
// state and stop.
struct Core {
  uint64_t capacity = 0;
  std::unique_ptr<uint8_t[]> ring;
  std::atomic<uint64_t> consumer{0};
  std::atomic<uint64_t> producer{0};
  std::atomic<uint32_t> state{kHealthy};
  // Size, header included, of the last message refused for lack of room; 0 once a message has gone
  // in.
  uint64_t needed = 0;
  bool begun = false;
  std::atomic<bool> stop{false};
  // The producer's own copy of the write offset; producer is the published one that the thread
  // reads.
  uint64_t write_pos = 0;
  uint64_t committed = 0;  // producer side: the ring's pages below this offset are committed
  std::thread thread;
  bool stopped = false;
};

// The exchange succeeds only from kHealthy, so the first failure is the one reported, whichever
// thread hits it.
void fail_state(Core* c, uint32_t to) {
  uint32_t expected = kHealthy;
  c->state.compare_exchange_strong(expected, to);
}

const char* core_error(Core* c) {
  const uint32_t s = c->state.load(std::memory_order_acquire);
  if (s == kInvalid) return kInvalidWrite;
  if (s == kWriteFailed) return kWriteFailedText;
  // One byte stays unused so that equal offsets mean empty and not full. With capacity 1000,
  // consumer 200 and write_pos 900, free space is (200 + 1000 - 900 - 1) % 1000 = 299.
  const uint64_t free_space =
      (c->consumer.load(std::memory_order_acquire) + c->capacity - c->write_pos - 1) % c->capacity;
  if (c->needed && free_space < c->needed) return kFellBehind;
  return nullptr;
}

void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Copies in up to two pieces across the ring's end: with capacity 1000, 30 bytes at offset 990 put
// 10 at the end and 20 at the start. The caller must have checked the free space.
void ring_write(Core* c, uint64_t at, const void* data, uint64_t len) {
  const uint8_t* d = static_cast<const uint8_t*>(data);
  const uint64_t first = len < c->capacity - at ? len : c->capacity - at;
  std::memcpy(c->ring.get() + at, d, first);
  if (len > first) std::memcpy(c->ring.get(), d + first, len - first);
}

void ring_read(const Core* c, uint64_t at, void* out, uint64_t len) {
  uint8_t* o = static_cast<uint8_t*>(out);
  const uint64_t first = len < c->capacity - at ? len : c->capacity - at;
  std::memcpy(o, c->ring.get() + at, first);
  if (len > first) std::memcpy(o + first, c->ring.get(), len - first);
}

// Puts one message into the ring without waiting for the disk: it is queued whole or refused.
// Attach, text and close need a begin queued before them, because the thread has no open files
// otherwise.
bool enqueue(Core* c, uint32_t kind, const void* payload, uint64_t len, uint32_t tag) {
  if ((kind == kAttach || kind == kText || kind == kClose) && !c->begun) {
    fail_state(c, kInvalid);
    return false;
  }
  if (c->stop.load()) return false;
  if (c->state.load() != kHealthy) return false;
  // Relies on capacity being at least 137, which replay_writer_create_capacity enforces; a smaller
  // one would make the unsigned subtraction wrap and let oversized payloads through.
  if (len > c->capacity - 137 || (len && !payload)) {
    fail_state(c, kInvalid);
    return false;
  }
  const uint64_t free_space =
      (c->consumer.load(std::memory_order_acquire) + c->capacity - c->write_pos - 1) % c->capacity;
  if (free_space < kReplayMessageHeader + len) {
    // Remembered so that core_error can tell a full ring from the other refusals.
    c->needed = kReplayMessageHeader + len;
    return false;
  }
  // The ring's pages are committed a step ahead of the writes (a first write to a fresh page faults, and a fault
  // costs more than committing many pages); once the ring has wrapped every page is there.
  constexpr uint64_t kCommitStep = 256 * 1024;
  const uint64_t end = c->write_pos + kReplayMessageHeader + len;
  // With nothing committed and end at 1000, this commits up to 1000 + 262144 = 263144; the next
  // commit comes when end passes 263144 - 131072 = 132072. A message that wraps has end beyond
  // capacity, so the minimum commits the whole ring.
  if (c->committed < c->capacity && end + kCommitStep / 2 > c->committed) {
    const uint64_t to = std::min(c->capacity, std::max(end, c->committed) + kCommitStep);
    memory_commit(c->ring.get() + c->committed, to - c->committed);
    c->committed = to;
  }
  // Kind sits at byte 0, length at 8 and tag at 24, with the rest zero. writer_thread reads kind
  // and length at the same offsets, so both places must change together.
  uint8_t header[kReplayMessageHeader] = {};
  put32(header, kind);
  put64(header + 8, len);
  put32(header + 24, tag);
  ring_write(c, c->write_pos, header, sizeof header);
  if (len) ring_write(c, (c->write_pos + kReplayMessageHeader) % c->capacity, payload, len);
  c->write_pos = (c->write_pos + kReplayMessageHeader + len) % c->capacity;
  c->needed = 0;
  // Published last, with release order: the thread's acquire load of producer then sees the
  // complete header and payload.
  c->producer.store(c->write_pos, std::memory_order_release);
  if (kind == kBegin) c->begun = true;
  if (kind == kClose) c->begun = false;
  return true;
}

// ---- writer thread ----

struct Files {
  std::FILE* report = nullptr;
  std::FILE* side = nullptr;
  std::vector<char> report_buf, side_buf;
  uint64_t offset = 0;
};

// Tries both files even when the first close fails, since fclose also writes out buffered data and
// its result is the last chance to see a write error. Clearing the pointers makes a second call
// harmless.
bool close_files(Files* f) {
  bool ok = true;
  if (f->side && std::fclose(f->side) != 0) ok = false;
  if (f->report && std::fclose(f->report) != 0) ok = false;
  f->side = f->report = nullptr;
  return ok;
}

// Every file of the thread is opened as a regular file only: a FIFO or device in its place fails the open at once
// instead of blocking the thread or being written without end, and a link at a name it writes is never followed.
bool copy_file(const std::string& from, const std::string& to) {
  if (from.empty()) return true;
  std::FILE* in = open_regular_file(from.c_str(), "rb");
  // A missing source counts as success and leaves no copy; any other open error fails.
  if (!in) return errno == ENOENT;
  std::FILE* out = open_regular_file(to.c_str(), "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  char block[8192];
  bool ok = true;
  for (size_t n; ok && (n = std::fread(block, 1, sizeof block, in)) > 0;) ok = std::fwrite(block, 1, n, out) == n;
  ok = ok && !std::ferror(in);
  std::fclose(in);
  // fclose comes first in the expression so that the output is closed even when the copy has
  // already failed.
  return std::fclose(out) == 0 && ok;
}

bool write_whole(const std::string& to, const std::string& content) {
  std::FILE* out = open_regular_file(to.c_str(), "wb");
  if (!out) return false;
  const bool ok = std::fwrite(content.data(), 1, content.size(), out) == content.size();
  return std::fclose(out) == 0 && ok;
}

// Reads a length-prefixed text at *at; false when the payload is too short.
bool take_text(const std::vector<uint8_t>& p, size_t* at, std::string* out) {
  if (p.size() - *at < 4) return false;
  uint32_t n;
  std::memcpy(&n, p.data() + *at, 4);
  *at += 4;
  if (p.size() - *at < n) return false;
  out->assign(reinterpret_cast<const char*>(p.data() + *at), n);
  *at += n;
  return true;
}

// Unpacks the payload in the order replay_writer_begin packs it: path, header, two counts, then
// from/to pairs to copy and content/to pairs to write. Any failure returns false, and the thread's
// error path closes what was opened.
bool process_begin(Files* f, const std::vector<uint8_t>& p) {
  size_t at = 0;
  std::string path, header;
  if (!take_text(p, &at, &path) || !take_text(p, &at, &header) || p.size() - at < 8) return false;
  uint32_t copies, writes;
  std::memcpy(&copies, p.data() + at, 4);
  std::memcpy(&writes, p.data() + at + 4, 4);
  at += 8;
  // A begin may follow a report that was not finished. Its files are closed before rotation
  // renames them and before their buffers are touched.
  if (!close_files(f)) return false;
  if (!replay_rotate(path.c_str())) return false;
  f->report = open_regular_file(path.c_str(), "wb");
  f->side = open_regular_file((path + ".sav").c_str(), "wb");
  if (!f->report || !f->side) return false;
  f->report_buf.resize(65536);
  f->side_buf.resize(65536);
  // setvbuf has to come before the first read or write on the stream.
  std::setvbuf(f->report, f->report_buf.data(), _IOFBF, f->report_buf.size());
  std::setvbuf(f->side, f->side_buf.data(), _IOFBF, f->side_buf.size());
  if (std::fwrite(header.data(), 1, header.size(), f->report) != header.size()) return false;
  for (uint32_t i = 0; i < copies; ++i) {
    std::string from, to;
    if (!take_text(p, &at, &from) || !take_text(p, &at, &to) || !copy_file(from, to)) return false;
  }
  for (uint32_t i = 0; i < writes; ++i) {
    std::string content, to;
    if (!take_text(p, &at, &content) || !take_text(p, &at, &to) || !write_whole(to, content)) return false;
  }
  f->offset = 0;
  return true;
}

bool process(Files* f, uint32_t kind, const std::vector<uint8_t>& p) {
  switch (kind) {
    case kBegin: return process_begin(f, p);
    // The bytes go to the side file and a line locating them goes to the report. Attachments of
    // 100 and then 50 bytes give "S 0 100 ..." and "S 100 50 ...", so the line is printed before
    // offset advances.
    case kAttach: {
      if (!f->side || !f->report) return false;
      if (!p.empty() && std::fwrite(p.data(), 1, p.size(), f->side) != p.size()) return false;
      const uint32_t digest = replay_fnv1a32(p.data(), p.size());
      if (std::fprintf(f->report, "S %llu %llu %08x\n", static_cast<unsigned long long>(f->offset),
                       static_cast<unsigned long long>(p.size()), digest) < 0)
        return false;
      f->offset += p.size();
      return true;
    }
    case kText: return f->report && std::fwrite(p.data(), 1, p.size(), f->report) == p.size();
    case kRemove: {
      const std::string name(p.begin(), p.end());
      // A file that is already gone counts as removed.
      return std::remove(name.c_str()) == 0 || errno == ENOENT;
    }
    case kClose: return close_files(f);
    // Adds side bytes without an S line, but still moves offset so that later S lines point to the
    // right place.
    case kRawSide:
      if (!f->side || (!p.empty() && std::fwrite(p.data(), 1, p.size(), f->side) != p.size())) return false;
      f->offset += p.size();
      return true;
    default:  // hash lines and flush callables are never queued by this runtime
      return false;
  }
}

// Sole consumer of the ring: takes one message at a time, does its file work, then frees its
// space. It ends when stop is set and the ring is empty, or at the first failure.
void writer_thread(Core* c) {
  if (const char* d = env_value("RECOMP_DIAGNOSTICS_TEST_WRITER_START_DELAY_US")) {
    const long us = std::atol(d);
    if (us >= 1) std::this_thread::sleep_for(std::chrono::microseconds(us));
  }
  Files files;
  auto last_flush = std::chrono::steady_clock::now();
  bool unflushed = false;
  bool ok = true;
  std::vector<uint8_t> payload;
  // Flushes at most about every 100 ms, and only after new messages. Returns true when nothing is
  // due, false when a flush fails.
  auto flush_due = [&]() {
    if (!unflushed || std::chrono::steady_clock::now() - last_flush < std::chrono::milliseconds(100)) return true;
    last_flush = std::chrono::steady_clock::now();
    unflushed = false;
    return (!files.side || std::fflush(files.side) == 0) && (!files.report || std::fflush(files.report) == 0);
  };
  while (ok) {
    const uint64_t cons = c->consumer.load(std::memory_order_relaxed);
    uint64_t prod = c->producer.load(std::memory_order_acquire);
    if (cons != prod) {
      uint8_t header[kReplayMessageHeader];
      ring_read(c, cons, header, sizeof header);
      uint32_t kind;
      uint64_t len;
      std::memcpy(&kind, header, 4);
      std::memcpy(&len, header + 8, 8);
      payload.resize(len);
      if (len) ring_read(c, (cons + kReplayMessageHeader) % c->capacity, payload.data(), len);
      ok = process(&files, kind, payload);
      // Moved only after the payload is copied out and processed; from here on the producer may
      // overwrite these bytes.
      c->consumer.store((cons + kReplayMessageHeader + len) % c->capacity, std::memory_order_release);
      unflushed = true;
      ok = ok && flush_due();
      continue;
    }
    if (c->stop.load(std::memory_order_acquire)) {
      // A message may have been queued between the load of producer above and the sight of stop,
      // so the ring is checked again before the files are closed.
      if (c->producer.load(std::memory_order_acquire) != cons) continue;
      if (!close_files(&files)) fail_state(c, kWriteFailed);
      return;
    }
    // The producer sends no wake-up, so an idle thread polls every 2 ms; the flush check here
    // writes out the tail of a burst.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ok = flush_due();
  }
  // Error path: the first failure stays; what is left in the ring is dropped.
  fail_state(c, kWriteFailed);
  c->consumer.store(c->producer.load(std::memory_order_acquire), std::memory_order_release);
  close_files(&files);
}

}  // namespace

struct ReplayWriter {
  Core core;
  // First error seen by a producer call; once set, every later queueing call is refused. It points
  // to string literals, which lets replay_writer_close return it after deleting the writer.
  const char* error = nullptr;
};

namespace {

bool usable(ReplayWriter* w) { return w && !w->error; }

bool queue(ReplayWriter* w, uint32_t kind, const void* payload, uint64_t len, uint32_t tag) {
  if (!usable(w)) return false;
  if (enqueue(&w->core, kind, payload, len, tag)) return true;
  const char* e = core_error(&w->core);
  // The thread may have freed enough room since the refusal, in which case core_error finds
  // nothing; the message is lost all the same, so an error is still recorded.
  w->error = e ? e : kFellBehind;
  return false;
}

void append_text(std::string* out, const std::string& s) {
  const uint32_t n = static_cast<uint32_t>(s.size());
  out->append(reinterpret_cast<const char*>(&n), 4);
  out->append(s);
}

}  // namespace

ReplayWriter* replay_writer_create_capacity(uint64_t capacity) {
  // The limits are 137 bytes and 32 MiB (33554432 bytes); the lower one keeps capacity - 137 from
  // wrapping in the size checks.
  if (capacity < 137 || capacity > (32u << 20)) return nullptr;
  auto* w = new (std::nothrow) ReplayWriter;
  if (!w) return nullptr;
  w->core.capacity = capacity;
  // Not cleared: the consumer reads only what the producer wrote, so the ring's pages are touched as it fills.
  w->core.ring.reset(new (std::nothrow) uint8_t[capacity]);
  if (!w->core.ring) {
    delete w;
    return nullptr;
  }
  try {
    w->core.thread = std::thread(writer_thread, &w->core);
  } catch (...) {
    delete w;
    return nullptr;
  }
  return w;
}

ReplayWriter* replay_writer_create() { return replay_writer_create_capacity(kReplayWriterCapacity); }

// Bytes waiting, message headers included: with capacity 1000, write_pos 100 and consumer 900 the
// result is 200. It reads write_pos, so call it from the producer thread.
uint64_t replay_writer_queued(ReplayWriter* w) {
  if (!w) return 0;
  const Core& c = w->core;
  return (c.write_pos + c.capacity - c.consumer.load(std::memory_order_acquire)) % c.capacity;
}

// Packs everything into one message, so the caller touches no file. mods_toml_source is a path the
// thread copies from, and an empty one skips the copy; config and mods_text are contents. True
// means queued, not written.
bool replay_writer_begin(ReplayWriter* w, const char* report_path, const char* header, const char* config,
                         const char* mods_toml_source, const char* mods_text) {
  if (!usable(w)) return false;
  if (!report_path || !header || !config || !mods_toml_source || !mods_text) {
    w->error = "invalid replay begin";
    return false;
  }
  const std::string path = report_path;
  std::string p;
  append_text(&p, path);
  append_text(&p, header);
  // These counts must match the pairs appended below: one copy and two writes.
  const uint32_t copies = 1, writes = 2;
  p.append(reinterpret_cast<const char*>(&copies), 4);
  p.append(reinterpret_cast<const char*>(&writes), 4);
  append_text(&p, mods_toml_source);
  append_text(&p, path + ".mods.toml");
  append_text(&p, config);
  append_text(&p, path + ".config.ini");
  append_text(&p, mods_text);
  append_text(&p, path + ".mods.txt");
  if (p.size() > w->core.capacity - 137) {
    fail_state(&w->core, kInvalid);
    w->error = kInvalidWrite;
    return false;
  }
  return queue(w, kBegin, p.data(), p.size(), 0);
}

// The text goes out as given, so the caller supplies the line end.
bool replay_writer_line(ReplayWriter* w, const char* text) {
  if (!usable(w)) return false;
  if (!text) {
    w->error = "invalid replay line";
    return false;
  }
  return queue(w, kText, text, std::strlen(text), 0);
}

bool replay_writer_hashes(ReplayWriter* w, uint32_t execution, const uint32_t* hashes) {
  if (!usable(w)) return false;
  if (!hashes) {
    w->error = "invalid replay hashes";
    return false;
  }
  // The longest line is 49 characters: 2 for "H ", 10 for the number, 35 for four hashes and their
  // spaces, 1 for the line end, with room to spare.
  char line[64];
  const int n = std::snprintf(line, sizeof line, "H %u %08x %08x %08x %08x\n", execution, hashes[0], hashes[1],
                              hashes[2], hashes[3]);
  return queue(w, kText, line, static_cast<uint64_t>(n), 0);
}

bool replay_writer_attach(ReplayWriter* w, const void* bytes, uint64_t length) {
  return queue(w, kAttach, bytes, length, 'K');
}

// Only queues the close. A failing fclose shows up later, through replay_writer_error or
// replay_writer_close, and attachments or text queued before another begin put the writer into the
// invalid state.
bool replay_writer_finish(ReplayWriter* w) { return queue(w, kClose, nullptr, 0, 0); }

const char* replay_writer_error(ReplayWriter* w) {
  if (!w) return nullptr;
  return w->error ? w->error : core_error(&w->core);
}

// Blocks until the thread has written what is queued or has failed, then frees the writer; w must
// not be used afterwards. Returns the first error, or null.
const char* replay_writer_close(ReplayWriter* w) {
  if (!w) return nullptr;
  Core& c = w->core;
  if (!c.stopped) {
    c.stop.store(true, std::memory_order_release);
    if (c.thread.joinable()) c.thread.join();
    c.consumer.store(c.producer.load());
    c.stopped = true;
  }
  // Read after the join, so a failure in the thread's last writes or closes is included.
  const uint32_t s = c.state.load();
  const char* text = w->error            ? w->error
                     : s == kInvalid     ? kInvalidWrite
                     : s == kWriteFailed ? kWriteFailedText
                                         : nullptr;
  delete w;
  return text;
}

uint32_t replay_fnv1a32(const void* bytes, size_t length, uint32_t h) { return fnv1a32(h, bytes, length); }

namespace {

// A report's files: the report itself and its sidecars.
constexpr const char* kReportSuffixes[] = {"", ".sav", ".config.ini", ".mods.toml", ".mods.txt"};

// Sidecar suffixes go after the generation: for base "run", generation 1 is "run.previous-1" and
// its side file "run.previous-1.sav".
std::string report_generation(const std::string& base, int g) {
  return g == 0 ? base : base + ".previous-" + std::to_string(g);
}

}  // namespace

// Returns the first existing name that is not a regular file, or an empty string. lstat looks at a
// link itself, so a link is reported whatever it points to; missing names pass.
std::string replay_report_special_file(const char* report_path) {
  const std::string base = report_path ? report_path : "";
  std::vector<std::string> names;
  for (int g = 0; g <= 2; ++g) names.push_back(report_generation(base, g));
  for (const char* suffix : kReportSuffixes)
    if (*suffix) names.push_back(base + suffix);
  for (const std::string& name : names) {
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return name;
  }
  return "";
}

// Shifts the generations by one: 2 is deleted, 1 becomes 2, 0 becomes 1. Working from the oldest
// down frees each target name before it is needed.
bool replay_rotate(const char* report_path) {
  const std::string base = report_path;
  for (int g = 2; g >= 0; --g) {
    const std::string name = report_generation(base, g);
    if (name.size() >= 1500 - 16) return false;
    std::FILE* f = open_regular_file(name.c_str(), "rb");
    if (!f) {
      if (errno == ENOENT) continue;
      return false;
    }
    char line[64] = {};
    // Only a file with exactly this first line is moved or deleted; anything else at the name
    // stops the rotation, and with it the begin. The header given to replay_writer_begin must
    // therefore start with this line.
    const bool is_report = std::fgets(line, sizeof line, f) && std::strcmp(line, "GENESISREPLAY 1\n") == 0;
    std::fclose(f);
    if (!is_report) return false;
    for (const char* suffix : kReportSuffixes) {
      const std::string from = name + suffix;
      if (g == 2) {
        if (std::remove(from.c_str()) != 0 && errno != ENOENT) return false;
        continue;
      }
      const std::string to = report_generation(base, g + 1) + suffix;
      // RENAME_NOREPLACE makes an existing target an error instead of overwriting it. A missing
      // sidecar is skipped through ENOENT.
      if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0 && errno != ENOENT)
        return false;
    }
  }
  return true;
}
