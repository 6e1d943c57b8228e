/*
 * Implements the two lock kinds and the run-once mechanism that creates them on demand.
 * Initialize_lock goes through Once::invoke_once, whose body picks a mutex or a checked flag from
 * the threads option and stores a new Lock_handle in the owner's slot. Once objects on the locked
 * path share one mutex and one pair of parking cells, so their bodies run one at a time there.
 */
#include "core/varn-threads.h"

#include <cerrno>
#include <cstring>

#include "core/diagnostics.h"
#include "core/parameters.h"
#include "core/varn.h"
#include "options/options.h"

namespace varn {

namespace {

constexpr Check_site nothreads_destroy_site{"core/varn-threads.cc", 50, "~Lock_impl_nothreads"};
constexpr Check_site nothreads_acquire_site{"core/varn-threads.cc", 55, "acquire"};
constexpr Check_site nothreads_release_site{"core/varn-threads.cc", 62, "release"};

// Held from filling the parking cells until they are cleared. A once_body run on the locked path
// must therefore not take that path for another Once: this mutex is not recursive.
pthread_mutex_t once_mutex = PTHREAD_MUTEX_INITIALIZER;

// Parking cells for the object run by pthread_once, which passes no argument.
Once* once_parked;
void* once_argument_parked;

}  // namespace

Lock_impl_threads::~Lock_impl_threads() {
  // pthread calls return their error code instead of setting errno, hence strerror(err).
  int err = pthread_mutex_destroy(&mutex_);
  if (err != 0) report_fatal(_("pthread_mutex_destroy failed: %s"), strerror(err));
}

void Lock_impl_threads::acquire() {
  int err = pthread_mutex_lock(&mutex_);
  if (err != 0) report_fatal(_("pthread_mutex_lock failed: %s"), strerror(err));
}

void Lock_impl_threads::release() {
  int err = pthread_mutex_unlock(&mutex_);
  if (err != 0) report_fatal(_("pthread_mutex_unlock failed: %s"), strerror(err));
}

Lock_impl_nothreads::~Lock_impl_nothreads() { VARN_CHECK(!locked_, nothreads_destroy_site); }

void Lock_impl_nothreads::acquire() {
  VARN_CHECK(!locked_, nothreads_acquire_site);
  locked_ = true;
}

void Lock_impl_nothreads::release() {
  VARN_CHECK(locked_, nothreads_release_site);
  locked_ = false;
}

Once::Once() : done_(false), spin_(0), once_control_(new pthread_once_t(PTHREAD_ONCE_INIT)) {}

Once::~Once() { delete once_control_; }

// Has external linkage because Once names it as a friend, which lets it reach once_body and done_.
void once_trampoline_run() {
  Once* once = once_parked;
  once->once_body(once_argument_parked);
  // Set only after the body returns; it also tells the unlocked path that the work is done.
  once->done_ = true;
}

extern "C" {
static void once_trampoline() { once_trampoline_run(); }
}

void Once::invoke_once(void* argument) {
  const General_options* options = Run_context::published_options();
  // Null options count as threaded. done_ is shared by both paths, so a body run on one is not
  // repeated on the other.
  if (options != nullptr && !options->threads.value) {
    if (done_) return;
    once_body(argument);
    done_ = true;
    return;
  }

  // Before the options are known, or with threads, take the locked path.
  while (!__sync_bool_compare_and_swap(&spin_, 0, 1)) {
  }
  bool was_done = done_;
  while (!__sync_bool_compare_and_swap(&spin_, 1, 0)) {
  }
  if (was_done) return;

  int err = pthread_mutex_lock(&once_mutex);
  if (err != 0) report_fatal(_("pthread_mutex_lock failed: %s"), strerror(err));
  once_parked = this;
  once_argument_parked = argument;
  // A caller that read done_ as false while another was running the body gets here later, and
  // pthread_once then does nothing.
  err = pthread_once(once_control_, once_trampoline);
  if (err != 0) report_fatal(_("pthread_once failed: %s"), strerror(err));
  once_parked = nullptr;
  once_argument_parked = nullptr;
  err = pthread_mutex_unlock(&once_mutex);
  if (err != 0) report_fatal(_("pthread_mutex_unlock failed: %s"), strerror(err));
}

void Initialize_lock::once_body(void*) {
  const General_options& options = Run_context::options();
  Lock_impl* impl;
  if (options.threads.value) {
    // The constructor leaves the mutex uninitialised, so it must be set up before the handle is
    // stored in the slot.
    Lock_impl_threads* lock = new Lock_impl_threads;
    pthread_mutexattr_t attributes;
    int err = pthread_mutexattr_init(&attributes);
    if (err != 0) report_fatal(_("pthead_mutexattr_init failed: %s"), strerror(err));
    err = pthread_mutex_init(lock->mutex(), &attributes);
    if (err != 0) report_fatal(_("pthread_mutex_init failed: %s"), strerror(err));
    err = pthread_mutexattr_destroy(&attributes);
    if (err != 0) report_fatal(_("pthread_mutexattr_destroy failed: %s"), strerror(err));
    impl = lock;
  } else {
    impl = new Lock_impl_nothreads;
  }
  *slot_ = new Lock_handle(impl);
}

}  // namespace varn
