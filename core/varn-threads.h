// Locks and run-once initialisation.  The program runs on one thread, but the
// shared layers are written to be safe under threads: a lock is a real mutex
// when the run's threads option is on and a pairing check otherwise.
#pragma once

#include <pthread.h>

namespace varn {

class Lock_impl {
 public:
  virtual ~Lock_impl() = default;
  virtual void acquire() = 0;
  virtual void release() = 0;
};

class Lock_impl_threads : public Lock_impl {
 public:
  // Initialised by Initialize_lock with checked attribute calls.
  Lock_impl_threads() = default;
  ~Lock_impl_threads() override;
  void acquire() override;
  void release() override;
  pthread_mutex_t* mutex() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

// Catches misuse that would deadlock or corrupt a threaded run.
class Lock_impl_nothreads : public Lock_impl {
 public:
  ~Lock_impl_nothreads() override;
  void acquire() override;
  void release() override;
  bool locked() const { return locked_; }

 private:
  bool locked_ = false;
};

class Lock_handle {
 public:
  explicit Lock_handle(Lock_impl* impl) : impl_(impl) {}
  ~Lock_handle() { delete impl_; }
  Lock_handle(const Lock_handle&) = delete;
  Lock_handle& operator=(const Lock_handle&) = delete;
  void acquire() { impl_->acquire(); }
  void release() { impl_->release(); }
  Lock_impl* impl() { return impl_; }

 private:
  Lock_impl* impl_;
};

// Holds a lock that may not exist (null handle) for the rest of a scope.
class Optional_lock_guard {
 public:
  explicit Optional_lock_guard(Lock_handle* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->acquire();
  }
  ~Optional_lock_guard() {
    if (lock_ != nullptr) lock_->release();
  }
  Optional_lock_guard(const Optional_lock_guard&) = delete;
  Optional_lock_guard& operator=(const Optional_lock_guard&) = delete;

 private:
  Lock_handle* lock_;
};

// Runs once_body exactly once over the life of the object.
class Once {
 public:
  Once();
  virtual ~Once();
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  void invoke_once(void* argument);
  bool done() const { return done_; }

 protected:
  virtual void once_body(void* argument) = 0;

 private:
  friend void once_trampoline_run();
  bool done_;
  int spin_;
  pthread_once_t* once_control_;
};

// Creates a lock on first use and stores it in its owner's slot; the lock's
// kind follows the threads option when it is made.
class Initialize_lock : public Once {
 public:
  explicit Initialize_lock(Lock_handle** slot) : slot_(slot) {}

  // Creates the lock if need be; the caller then takes it with a guard.
  void initialize() { invoke_once(nullptr); }

 protected:
  void once_body(void* argument) override;

 private:
  Lock_handle** slot_;
};

}  // namespace varn
