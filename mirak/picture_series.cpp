// A series of pictures converted by several jobs at once. The calling thread commits: it waits for
// the pictures in input order, renames each finished one in and reports it, while the jobs go on
// with the pictures after it, at most a window of 2 x jobs pictures ahead of the last committed.
// A failure stops the jobs at the failing picture: what comes after it is not wanted.
#include "mirak/picture_series.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "machine/output_file.h"

namespace mirak::host {
namespace fs = std::filesystem;

unsigned DefaultPictureJobs() {
  unsigned processors = std::thread::hardware_concurrency();
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const auto count = static_cast<unsigned>(CPU_COUNT(&allowed));
    if (count > 0 && (processors == 0 || count < processors)) processors = count;
  }
  return std::max(1u, processors);
}

unsigned PictureJobs(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  unsigned long long number = 0;
  for (const char digit : text)
    number = std::min<unsigned long long>(number * 10 + static_cast<unsigned>(digit - '0'),
                                          std::numeric_limits<unsigned>::max());
  return static_cast<unsigned>(number);
}

std::string PictureJobsRefusal(const std::string& text) {
  if (PictureJobs(text) >= 1) return "";
  return "give a whole number of pictures, 1 or more (not '" + text + "')";
}

namespace {

// Thrown out of a conversion that is no longer wanted, since a picture before it failed.
struct Unwanted {};

// The jobs the open-file limit leaves room for: a job holds its input and its output open, and as
// many outputs again may wait, finished, for their turn; a few descriptors are mirak's own.
unsigned JobsTheFilesAllow(unsigned jobs) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return jobs;
  constexpr rlim_t kOwn = 32;
  const rlim_t room = limit.rlim_cur > kOwn ? (limit.rlim_cur - kOwn) / 3 : 1;
  return static_cast<unsigned>(std::clamp<rlim_t>(room, 1, jobs));
}

void ConvertOneByOne(const std::vector<fs::path>& inputs, const std::vector<fs::path>& outputs,
                     const PictureOptions& options, const PictureCommitted& committed) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    machine::OutputFile out(outputs[i]);
    const PictureSize size = ConvertPictureToKZ7(inputs[i], out, options);
    out.Commit();
    committed(i, size);
  }
}

// A picture's conversion as its job left it for the committing thread.
struct Finished {
  bool ready = false;
  std::unique_ptr<machine::OutputFile> out;  // written, not committed
  PictureSize size;
  std::exception_ptr failure;  // instead of out
};

class ParallelSeries {
 public:
  ParallelSeries(const std::vector<fs::path>& inputs, const std::vector<fs::path>& outputs,
                 const PictureOptions& options, unsigned jobs)
      : inputs_(inputs),
        outputs_(outputs),
        options_(options),
        window_(2 * static_cast<std::size_t>(jobs)),
        slots_(window_),
        wanted_(inputs.size()) {
    for (unsigned i = 0; i < jobs; ++i) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        // The host gives no more threads: the jobs started do the work.
        break;
      }
    }
  }

  // Stops the jobs and waits for them; the outputs not committed are discarded with the slots.
  ~ParallelSeries() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      wanted_ = 0;
    }
    roomFreed_.notify_all();
    for (auto& thread : threads_) thread.join();
  }

  ParallelSeries(const ParallelSeries&) = delete;
  ParallelSeries& operator=(const ParallelSeries&) = delete;

  bool Started() const { return !threads_.empty(); }

  // Commits the outputs in input order; the first failure is thrown when its turn comes.
  void Commit(const PictureCommitted& committed) {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      Finished finished;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        Finished& slot = slots_[i % window_];
        finishedOne_.wait(lock, [&] { return slot.ready; });
        finished = std::move(slot);
        slot = Finished{};
      }
      if (finished.failure) std::rethrow_exception(finished.failure);
      finished.out->Commit();
      finished.out.reset();
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++committed_;
      }
      roomFreed_.notify_all();
      committed(i, finished.size);
    }
  }

 private:
  void Work() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        roomFreed_.wait(lock, [&] { return next_ >= wanted_ || next_ < committed_ + window_; });
        if (next_ >= wanted_) return;
        index = next_++;
      }
      Finished finished;
      finished.ready = true;
      try {
        finished.out = std::make_unique<machine::OutputFile>(outputs_[index]);
        finished.size = ConvertPictureToKZ7(inputs_[index], *finished.out, options_, [&](int, int) {
          if (index >= wanted_.load(std::memory_order_relaxed)) throw Unwanted{};
        });
      } catch (const Unwanted&) {
        continue;  // its new file discarded with finished.out
      } catch (...) {
        finished.out.reset();
        finished.failure = std::current_exception();
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Nothing after the first failure is wanted.
        if (finished.failure && index + 1 < wanted_) wanted_ = index + 1;
        if (index < wanted_) slots_[index % window_] = std::move(finished);
      }
      finishedOne_.notify_one();
    }
  }

  const std::vector<fs::path>& inputs_;
  const std::vector<fs::path>& outputs_;
  const PictureOptions& options_;
  const std::size_t window_;

  std::mutex mutex_;
  std::condition_variable finishedOne_;  // a slot became ready
  std::condition_variable roomFreed_;    // a picture was committed, or the jobs are to stop
  // The pictures converted and not yet committed: picture i in slot i % window_.
  std::vector<Finished> slots_;
  std::size_t next_ = 0;       // the next picture a job takes
  std::size_t committed_ = 0;  // the pictures committed
  // The pictures wanted: all, until one fails (those after it are not), none once the committing
  // thread stops. Written under mutex_; read without it by the conversions, to stop at once.
  std::atomic<std::size_t> wanted_;
  std::vector<std::thread> threads_;
};

}  // namespace

void ConvertPictures(const std::vector<fs::path>& inputs, const std::vector<fs::path>& outputs,
                     const PictureOptions& options, unsigned jobs,
                     const PictureCommitted& committed) {
  jobs = static_cast<unsigned>(std::clamp<std::size_t>(inputs.size(), 1, std::max(1u, jobs)));
  jobs = JobsTheFilesAllow(jobs);
  if (jobs > 1) {
    ParallelSeries series(inputs, outputs, options, jobs);
    if (series.Started()) {
      series.Commit(committed);
      return;
    }
  }
  ConvertOneByOne(inputs, outputs, options, committed);
}

}  // namespace mirak::host
