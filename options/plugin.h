// The plugin host: plugins named on the command line are recorded, never
// loaded, so only their bookkeeping and the exit clean-up exist.
#pragma once

#include <string>
#include <vector>

#include "core/varn-threads.h"

namespace varn {

class General_options;

struct Plugin_record {
  using Hook = void (*)();

  explicit Plugin_record(const char* name) : file_name(name) {}

  void* library = nullptr;  // stays null: nothing loads plugins
  std::string file_name;
  std::vector<std::string> arguments;
  // The plugin interface's four hooks; the third is the clean-up hook.
  Hook hooks[4] = {nullptr, nullptr, nullptr, nullptr};
  bool cleanup_done = false;

  Hook cleanup_hook() const { return hooks[2]; }
};

class Plugin_host {
 public:
  explicit Plugin_host(General_options* options) : options_(options), lock_initialize_(&lock_) {}
  ~Plugin_host();
  Plugin_host(const Plugin_host&) = delete;
  Plugin_host& operator=(const Plugin_host&) = delete;

  void add_plugin(const char* file_name);
  Plugin_record* last_plugin() { return plugins_.empty() ? nullptr : plugins_.back(); }
  const std::vector<Plugin_record*>& plugins() const { return plugins_; }

  bool close_descriptors_at_exit() const { return close_descriptors_; }
  void set_close_descriptors_at_exit(bool value) { close_descriptors_ = value; }

  // The exit clean-up: idle descriptors when asked, then each plugin's
  // clean-up hook, once.
  void cleanup();

 private:
  std::vector<Plugin_record*> plugins_;
  size_t current_ = 0;
  bool close_descriptors_ = false;
  General_options* options_;
  Lock_handle* lock_ = nullptr;
  Initialize_lock lock_initialize_;
};

}  // namespace varn
