/*
 * Checks that a waker given to on_request runs when request() is called, as long as the
 * registration it got back is alive, and runs at once if the request came first. One test counts
 * calls on a single thread; the other ends a wait on a second thread.
 */
#include "common/stop_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace {

TEST(StopRequest, WakesWhatWaitsOnlyWhileRegistered) {
  stop_request stop;
  int early = 0, late = 0, gone = 0;
  const stop_request::registration first = stop.on_request([&] { ++early; });
  {
    // This registration ends with the block, before the request.
    const stop_request::registration dropped = stop.on_request([&] { ++gone; });
  }
  EXPECT_EQ(early, 0) << "woken before any request";
  stop.request();
  EXPECT_TRUE(stop.requested());
  EXPECT_EQ(early, 1);
  EXPECT_EQ(gone, 0) << "a waker called after its registration went";
  // A wait that starts after the request must not sleep through it.
  const stop_request::registration second = stop.on_request([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(StopRequest, EndsAWaitOnAnotherThreadThatHasNoTimeout) {
  stop_request stop;
  std::mutex mutex;
  std::condition_variable woken;
  const stop_request::registration waking = stop.on_request([&] {
    // Without the mutex the notify could fall between the waiter's check and its wait, and be
    // lost.
    const std::lock_guard<std::mutex> lock(mutex);
    woken.notify_all();
  });
  auto waiter = std::async(std::launch::async, [&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stop.requested()) woken.wait(lock);
    return true;
  });
  stop.request();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the wait was not woken";
  EXPECT_TRUE(waiter.get());
}

}  // namespace
