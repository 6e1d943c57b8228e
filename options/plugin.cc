/*
 * Owns the plugin records and frees them; the clean-up marks each hook done before calling it, so
 * a hook that re-enters cleanup is not run twice.
 */
#include "options/plugin.h"

#include "core/descriptors.h"

namespace varn {

Plugin_host::~Plugin_host() {
  for (Plugin_record* plugin : plugins_) delete plugin;
}

void Plugin_host::add_plugin(const char* file_name) {
  plugins_.push_back(new Plugin_record(file_name));
  current_ = plugins_.size();
}

void Plugin_host::cleanup() {
  if (close_descriptors_) descriptors.close_all();
  for (Plugin_record* plugin : plugins_) {
    if (plugin->cleanup_hook() != nullptr && !plugin->cleanup_done) {
      plugin->cleanup_done = true;
      plugin->cleanup_hook()();
    }
  }
}

}  // namespace varn
