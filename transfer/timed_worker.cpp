/*
 * Runs one job at a time on a kept thread under a time limit and returns the job's result or a
 * timeout value. Start shares a TimedCall between job and caller. The job publishes through
 * Complete, while Finish or FinishWithin waits until the deadline and then marks the call
 * abandoned, after which Complete refuses. Busy clears only when the job returns, so the
 * destructor and WaitIdle wait even for jobs whose caller gave up.
 */
#include "transfer/timed_worker.h"

#include <algorithm>

#include "platform/kernel/kept_threads.h"

namespace transfer {

bool TimedCall::Complete(const std::function<int()>& finish) {
  std::lock_guard<std::mutex> lock(mutex_);
  // finish runs under the call's lock only while the caller still waits, so its effects and the
  // result land together or not at all.
  if (abandoned_ || finished_) return false;
  result_ = finish();
  finished_ = true;
  done_.notify_all();
  return true;
}

bool TimedCall::Abandoned() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return abandoned_;
}

TimedWorker::~TimedWorker() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !busy_; });
}

int TimedWorker::Run(std::chrono::milliseconds limit, std::function<void(TimedCall&)> job, int timeoutResult) {
  return Finish(Start(limit, std::move(job)), timeoutResult);
}

std::shared_ptr<TimedCall> TimedWorker::Start(std::chrono::milliseconds limit, std::function<void(TimedCall&)> job) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting for a previous job spends this job's time limit; a nullptr then makes Finish return
    // the timeout value.
    if (!idle_.wait_until(lock, deadline, [this] { return !busy_; })) return nullptr;
    busy_ = true;
  }
  auto call = std::make_shared<TimedCall>();
  call->deadline_ = deadline;
  platform::RunOnKeptThread([this, call, job = std::move(job)] {
    job(*call);
    {
      // A job that did not complete leaves its caller to the time limit's answer.
      std::lock_guard<std::mutex> lock(call->mutex_);
      if (!call->finished_ && !call->abandoned_) call->abandoned_ = true;
      call->done_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = false;
    idle_.notify_all();
  });
  return call;
}

int TimedWorker::Finish(const std::shared_ptr<TimedCall>& call, int timeoutResult) {
  if (!call) return timeoutResult;
  std::unique_lock<std::mutex> lock(call->mutex_);
  call->done_.wait_until(lock, call->deadline_, [&] { return call->finished_ || call->abandoned_; });
  if (call->finished_) return call->result_;
  call->abandoned_ = true;
  return timeoutResult;
}

std::optional<int> TimedWorker::FinishWithin(const std::shared_ptr<TimedCall>& call, std::chrono::milliseconds slice,
                                             int timeoutResult) {
  if (!call) return timeoutResult;
  std::unique_lock<std::mutex> lock(call->mutex_);
  const auto until = std::min(call->deadline_, std::chrono::steady_clock::now() + slice);
  call->done_.wait_until(lock, until, [&] { return call->finished_ || call->abandoned_; });
  if (call->finished_) return call->result_;
  // A slice that ends before the deadline returns nullopt, so the caller can poll again.
  if (call->abandoned_ || std::chrono::steady_clock::now() >= call->deadline_) {
    call->abandoned_ = true;
    return timeoutResult;
  }
  return std::nullopt;
}

void TimedWorker::Abandon(const std::shared_ptr<TimedCall>& call) {
  if (!call) return;
  std::lock_guard<std::mutex> lock(call->mutex_);
  if (!call->finished_) call->abandoned_ = true;
}

bool TimedWorker::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return !busy_; });
}

}  // namespace transfer
