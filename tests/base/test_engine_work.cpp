// Engine workers, host streams and the atomic file writer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/engine_work.h"
#include "base/host_stream.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// Tests a background worker, the buffered streams that write through such a worker, and a file
// writer that replaces a file as a whole. The processor count set by a test decides whether a
// worker exists: 4 gives one, 1 makes the same work run on the caller. Streams sit on a FILE that
// the test opens and closes itself, after closing the stream. Files live in a folder that is
// emptied and removed when its object goes, so tests put only plain files there. Its listing also
// shows whether the writer left a temporary file behind.
class TempDir {
 public:
  TempDir() : path_(make_temp_dir("trelvane_ew")) {}
  ~TempDir() {
    for (const std::string& n : entries()) unlink((path_ + "/" + n).c_str());
    rmdir(path_.c_str());
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Returns void because ASSERT_NE leaves the function with a plain return.
void write_plain(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The value depends on the position, so lost, repeated or swapped bytes show up. The second term
// goes up by one every 262144 bytes, which is the size of one stream buffer.
uint8_t pattern(uint64_t i) { return uint8_t((i * 2654435761u) >> 13) ^ uint8_t(i >> 18); }

// Leaves the processor count as the system reports it after each test.
class EngineWorkTest : public ::testing::Test {
 protected:
  void TearDown() override { engine_work_set_processor_count(0); }
};

// The order vector has no lock, so it is set only where jobs can't overlap; jobs that may run side
// by side pass null and use just the atomic counter.
struct Job {
  std::atomic<int>* counter;
  std::vector<int>* order;
  int id;
  pthread_t ran_on;
  unsigned sleep_us;
};

// The counter goes up last, so a job that has been counted has already stored its thread and its
// place in the order.
void run_job(void* p) {
  Job* j = static_cast<Job*>(p);
  if (j->sleep_us) usleep(j->sleep_us);
  j->ran_on = pthread_self();
  if (j->order) j->order->push_back(j->id);
  j->counter->fetch_add(1);
}

TEST_F(EngineWorkTest, WorkerRunsEveryJobInOrderAndShutsDownWithoutLosingOne) {
  // A fixed count makes the test independent of the machine it runs on.
  engine_work_set_processor_count(4);
  EngineWork* w = engine_work_start();
  ASSERT_NE(w, nullptr);

  std::atomic<int> counter{0};
  std::vector<int> order;
  std::vector<Job> jobs(200);
  for (int i = 0; i < 200; ++i) {
    // Every seventh job sleeps 200 microseconds, so the next post meets a job that is still
    // running. The vector has its full size from the start, so the pointers handed to the worker
    // stay valid.
    jobs[i] = Job{&counter, &order, i, {}, unsigned(i % 7 == 0 ? 200 : 0)};
    engine_work_post(w, run_job, &jobs[i]);  // waits for the previous job: order holds without a lock
  }
  // Without this wait the last job could still be running while the order and the counts are read.
  engine_work_wait(w);
  // The worker names itself before its first job.
  char name[32] = {};
  ASSERT_EQ(pthread_getname_np(w->thread, name, sizeof name), 0);
  // The name has 15 characters including the space at its end, the longest a Linux thread name can
  // be.
  EXPECT_STREQ(name, "Genesis engine ");
  EXPECT_EQ(counter.load(), 200);
  EXPECT_EQ(engine_work_completed(w), 200u);
  EXPECT_FALSE(engine_work_busy(w));
  for (int i = 0; i < 200; ++i) ASSERT_EQ(order[i], i);
  EXPECT_FALSE(pthread_equal(jobs[0].ran_on, pthread_self()));

  // A slow job posted right before the stop still runs to the end.
  Job last{&counter, nullptr, 0, {}, 50000};
  // The job lives on this stack frame and sleeps 50 ms, so the stop may return only once it has
  // finished; the count of 201 shows that it did.
  engine_work_post(w, run_job, &last);
  engine_work_stop(w);
  EXPECT_EQ(counter.load(), 201);
  // Stopping a null worker is allowed, which suits callers whose start returned null on one
  // processor.
  engine_work_stop(nullptr);
}

TEST_F(EngineWorkTest, OneProcessorGivesNoWorkerAndSplitRunsInline) {
  engine_work_set_processor_count(1);
  EXPECT_EQ(engine_work_start(), nullptr);
  std::atomic<int> counter{0};
  std::vector<int> order;
  Job a{&counter, &order, 1, {}, 0}, b{&counter, &order, 2, {}, 0};
  // Without a worker the second job runs first and the first one after it, hence the order 2, 1.
  engine_work_split(run_job, &a, run_job, &b, nullptr);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_TRUE(pthread_equal(a.ran_on, pthread_self()) && pthread_equal(b.ran_on, pthread_self()));
}

TEST_F(EngineWorkTest, SplitRunsBothJobsAndReturnsAfterBoth) {
  engine_work_set_processor_count(4);
  EngineWork* w = engine_work_start();
  ASSERT_NE(w, nullptr);
  std::atomic<int> counter{0};
  Job a{&counter, nullptr, 1, {}, 0}, b{&counter, nullptr, 2, {}, 30000};
  // The first job stays on the caller and the second goes to the worker. Both may run at once, so
  // neither has an order vector.
  engine_work_split(run_job, &a, run_job, &b, w);
  EXPECT_EQ(counter.load(), 2);  // b sleeps longer than a: the split waited for it
  EXPECT_TRUE(pthread_equal(a.ran_on, pthread_self()));
  EXPECT_FALSE(pthread_equal(b.ran_on, pthread_self()));
  // A null second job is skipped, so the count goes from 2 to 3.
  engine_work_split(run_job, &a, nullptr, nullptr, w);
  EXPECT_EQ(counter.load(), 3);
  engine_work_stop(w);
}

// Streams: every byte arrives once and in order, over many buffer switches and odd chunk sizes.
struct StreamCase {
  uint64_t total;
  size_t chunk;
  int processors;  // 1: no worker, writes on the caller
};

class HostStreamData : public EngineWorkTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(HostStreamData, BytesArriveCompleteAndInOrder) {
  const StreamCase c = GetParam();
  engine_work_set_processor_count(c.processors);
  TempDir dir;
  std::string path = dir.file("stream.bin");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  HostStream* s = host_stream_open(f);
  ASSERT_NE(s, nullptr);
  // The stream decides on a worker when it is opened, so the processor count has to be set before
  // that.
  EXPECT_EQ(s->worker != nullptr, c.processors > 1);
  std::vector<uint8_t> chunk(c.chunk);
  uint64_t pos = 0;
  while (pos < c.total) {
    size_t n = size_t(std::min<uint64_t>(c.chunk, c.total - pos));
    // The same chunk is refilled right after each write, so the stream must be done with the
    // caller's bytes when the write returns.
    for (size_t i = 0; i < n; ++i) chunk[i] = pattern(pos + i);
    host_stream_write(s, chunk.data(), n);
    pos += n;
  }
  // Closing the stream writes out what is still buffered and returns 1 on success. It leaves the
  // FILE open, so the fclose below must come second.
  EXPECT_EQ(host_stream_close(s), 1);
  ASSERT_EQ(std::fclose(f), 0);
  std::vector<uint8_t> got = read_file_bytes(path);
  ASSERT_EQ(got.size(), c.total);
  for (uint64_t i = 0; i < c.total; ++i)
    if (got[i] != pattern(i)) FAIL() << "first wrong byte at " << i;
}

// The sizes lie around the 262144-byte buffer: one byte less, exactly full and one byte more. A
// chunk of 600000 bytes fills two buffers within a single write, and the last two cases run
// without a worker.
INSTANTIATE_TEST_SUITE_P(Sizes, HostStreamData,
                         ::testing::Values(StreamCase{0, 1, 4}, StreamCase{1, 1, 4}, StreamCase{262143, 4093, 4},
                                           StreamCase{262144, 262144, 4}, StreamCase{262145, 1, 4},
                                           StreamCase{614400, 600000, 4}, StreamCase{3 * 262144 + 7, 65537, 4},
                                           StreamCase{20000003, 1048573, 4}, StreamCase{5000000, 777, 4},
                                           StreamCase{2 * 262144 + 3, 100003, 1}, StreamCase{1000000, 3, 1}));

TEST_F(EngineWorkTest, SixHundredKibLeaveTwoBackgroundWritesAndTheRestBuffered) {
  engine_work_set_processor_count(4);
  TempDir dir;
  FILE* f = std::fopen(dir.file("s.bin").c_str(), "wb");
  HostStream* s = host_stream_open(f);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->worker, nullptr);
  std::vector<uint8_t> data(600 * 1024, 0x5A);
  host_stream_write(s, data.data(), data.size());
  // 600 KiB are 614400 bytes: two full buffers of 262144 went to the worker and 90112 bytes
  // remain. Waiting covers the writes already handed over and doesn't push out the partly filled
  // buffer.
  EXPECT_EQ(host_stream_wait(s), 1);
  EXPECT_EQ(engine_work_completed(s->worker), 2u);
  EXPECT_EQ(s->fill, 90112u);
  // The flush hands over the remaining 90112 bytes, which is the third completed job.
  EXPECT_EQ(host_stream_flush_all(), 1);
  EXPECT_EQ(engine_work_completed(s->worker), 3u);
  EXPECT_EQ(host_stream_close(s), 1);
  std::fclose(f);
  EXPECT_EQ(read_file_bytes(dir.file("s.bin")).size(), data.size());
}

TEST_F(EngineWorkTest, FailedWritesAreReportedAndLaterDataDropped) {
  // The error has to be reported alike whether the worker or the caller does the write.
  for (int procs : {4, 1}) {
    engine_work_set_processor_count(procs);
    TempDir dir;
    write_plain(dir.file("ro.bin"), "old");
    FILE* f = std::fopen(dir.file("ro.bin").c_str(), "rb");  // writes fail on a read-only stream
    ASSERT_NE(f, nullptr);
    HostStream* s = host_stream_open(f);
    ASSERT_NE(s, nullptr);
    // Ten bytes more than a buffer force one real write during the call; a smaller amount would
    // only be buffered and no error would show yet.
    std::vector<uint8_t> data(kHostStreamBufferBytes + 10, 1);
    host_stream_write(s, data.data(), data.size());  // the first full buffer fails to write
    EXPECT_EQ(host_stream_wait(s), 0) << procs;
    EXPECT_EQ(s->error, 1u);
    // Once the error is set, new data is not even buffered, so the fill level must stay as it was.
    uint64_t fill = s->fill;
    host_stream_write(s, data.data(), 100);  // dropped
    EXPECT_EQ(s->fill, fill);
    EXPECT_EQ(host_stream_flush(s), 0);
    EXPECT_EQ(host_stream_flush_all(), 0);
    // The error sticks: wait, flush and close each return 0 for it.
    EXPECT_EQ(host_stream_close(s), 0);
    std::fclose(f);
    EXPECT_EQ(read_file_bytes(dir.file("ro.bin")).size(), 3u);
  }
  // Closing a null stream counts as success.
  EXPECT_EQ(host_stream_close(nullptr), 1);
}

TEST_F(EngineWorkTest, ShadowReportDetachesAndStopsTheStartupWorkerOnce) {
  engine_work_set_processor_count(4);
  EngineWork* w = engine_work_start();
  ASSERT_NE(w, nullptr);
  engine_work_shadow_install(w);
  EXPECT_EQ(g_engine_shadow.worker, w);
  EXPECT_EQ(g_engine_shadow.split, &engine_work_split);
  std::atomic<int> counter{0};
  Job a{&counter, nullptr, 1, {}, 0}, b{&counter, nullptr, 2, {}, 0};
  // Called through the installed pointer, the split gives only the second job to the worker. That
  // is why the report says completed=1 although both jobs ran.
  g_engine_shadow.split(run_job, &a, run_job, &b, g_engine_shadow.worker);
  testing::internal::CaptureStderr();
  engine_work_shadow_report();
  // The first report cleared the worker and the split pointer, so the second call prints nothing;
  // the captured text holds one line.
  engine_work_shadow_report();  // nothing left to report
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Engine work] mode=shadow completed=1\n");
  EXPECT_EQ(g_engine_shadow.worker, nullptr);
  EXPECT_EQ(g_engine_shadow.split, nullptr);
  EXPECT_EQ(counter.load(), 2);
}

TEST_F(EngineWorkTest, CloseAllReportsAStreamThatLostData) {
  engine_work_set_processor_count(4);
  TempDir dir;
  write_plain(dir.file("ro.bin"), "old");
  FILE* bad = std::fopen(dir.file("ro.bin").c_str(), "rb");
  FILE* good = std::fopen(dir.file("ok.bin").c_str(), "wb");
  ASSERT_TRUE(bad && good);
  HostStream* a = host_stream_open(bad);
  HostStream* b = host_stream_open(good);
  ASSERT_TRUE(a && b);
  // Three bytes stay in the buffer, so the read-only file causes no error until the streams are
  // closed.
  host_stream_write(a, "abc", 3);
  host_stream_write(b, "xyz", 3);
  testing::internal::CaptureStderr();
  host_stream_close_all();
  // One line is printed for the failed stream, and the good stream's data still reaches its file.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[host-stream] file write failed at exit\n");
  std::fclose(bad);
  std::fclose(good);
  EXPECT_EQ(read_file_bytes(dir.file("ok.bin")), (std::vector<uint8_t>{'x', 'y', 'z'}));
}

// Atomic writer.
TEST(AtomicFile, ReplacesContentsAndLeavesNoTemporary) {
  TempDir dir;
  std::string target = dir.file("save.srm");
  write_plain(target, "previous contents");
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = pattern(i);
  EXPECT_TRUE(write_file_atomic(target.c_str(), data.data(), data.size()));
  EXPECT_EQ(read_file_bytes(target), data);
  // Going from 70000 bytes to 16 shows that nothing of the longer file is left at the end.
  EXPECT_TRUE(sram_write_file_cb(target.c_str(), data.data(), 16));
  EXPECT_EQ(read_file_bytes(target).size(), 16u);
  // Null data is accepted with length 0; with length 3 it is refused in the next test.
  EXPECT_TRUE(write_file_atomic(target.c_str(), nullptr, 0));  // zero bytes: an empty file
  EXPECT_EQ(read_file_bytes(target).size(), 0u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"save.srm"});
}

TEST(AtomicFile, FailuresKeepTheOldFile) {
  TempDir dir;
  std::string target = dir.file("keep.srm");
  write_plain(target, "old");
  const char bytes[] = "new";
  struct Case {
    std::string path;
    const void* data;
    size_t len;
    // Modes 1 and 2 both refuse a target that exists and both create one that doesn't.
    int mode;
    const char* why;
  };
  std::string not_dir = target + "/inner.srm";  // parent is a regular file
  // In the UTF-8 case, C3 opens a two-byte sequence but 28 is no continuation byte. The old file
  // is read again after every case, also where the path names another file.
  for (const Case& c :
       {Case{dir.file("missing/x.srm"), bytes, 3, 0, "directory does not exist"},
        Case{not_dir, bytes, 3, 0, "parent is a file"}, Case{"", bytes, 3, 0, "empty path"},
        Case{dir.file("bad\xC3\x28.srm"), bytes, 3, 0, "not UTF-8"}, Case{target, nullptr, 3, 0, "no data"},
        Case{target, bytes, 3, 1, "create-only over an existing file"},
        Case{target, bytes, 3, 2, "direct over an existing file"}}) {
    EXPECT_FALSE(write_file_atomic_mode(c.path.c_str(), c.data, c.len, c.mode)) << c.why;
    EXPECT_EQ(read_file_bytes(target), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.why;
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.srm"});
  EXPECT_TRUE(write_file_atomic_mode(dir.file("fresh.srm").c_str(), bytes, 3, 1));
  EXPECT_TRUE(write_file_atomic_mode(dir.file("direct.srm").c_str(), bytes, 3, 2));
  EXPECT_EQ(read_file_bytes(dir.file("fresh.srm")).size(), 3u);
  EXPECT_EQ(read_file_bytes(dir.file("direct.srm")).size(), 3u);
}

TEST(AtomicFile, WriteErrorPartWayKeepsTheOldFile) {
  TempDir dir;
  std::string target = dir.file("big.srm");
  write_plain(target, "old");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
  // writer can handle.
  void (*prev)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, so the saved value can be set again without privileges.
  small.rlim_cur = 4096;  // writes past 4 KiB fail with EFBIG
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<uint8_t> data(200000, 7);
  // The result is checked only after limit and signal are restored, as both apply to the whole
  // process and would also hit the test's own output.
  bool ok = write_file_atomic(target.c_str(), data.data(), data.size());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, prev);
  EXPECT_FALSE(ok);
  EXPECT_EQ(read_file_bytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"big.srm"});
}

TEST(AtomicFile, RelativePathLandsBesideTheTarget) {
  TempDir dir;
  // With a null buffer getcwd allocates the string itself, so it is freed below.
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  bool ok = write_file_atomic("rel.srm", "abc", 3);
  // The old directory is restored before the result is checked, so a failed write doesn't leave
  // later tests in a folder that is about to be removed.
  ASSERT_EQ(chdir(cwd), 0);
  std::free(cwd);
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_file_bytes(dir.file("rel.srm")).size(), 3u);
}

}  // namespace
