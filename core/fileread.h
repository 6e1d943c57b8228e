// Access to the bytes of one input file: its descriptor from the descriptor
// cache, its size, and the views (mapped or read pages) through which its
// bytes are seen.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/token.h"
#include "core/varn-threads.h"

namespace varn {

class File_read {
 public:
  // Views cover whole pages of this size.
  static constexpr uint64_t page_size = 8192;

  // A window of whole pages of the file, mapped or read into memory.  The
  // file's bytes begin at data() + byte_shift().
  class View {
   public:
    enum Ownership { DATA_NOT_OWNED = 0, DATA_ALLOCATED = 1, DATA_MAPPED = 2 };

    View(uint64_t start, uint64_t size, const unsigned char* data, uint32_t byte_shift, bool cache,
         Ownership ownership)
        : start_(start),
          size_(size),
          data_(data),
          byte_shift_(byte_shift),
          cache_(cache),
          ownership_(ownership) {}
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    uint64_t start() const { return start_; }
    uint64_t size() const { return size_; }
    const unsigned char* data() const { return data_; }
    uint32_t byte_shift() const { return byte_shift_; }
    Ownership ownership() const { return ownership_; }
    bool should_cache() const { return cache_; }
    void set_cache() { cache_ = true; }
    void clear_cache() { cache_ = false; }
    bool accessed() const { return accessed_; }
    void set_accessed() { accessed_ = true; }
    void clear_accessed() { accessed_ = false; }
    bool is_locked() const { return lock_count_ > 0; }
    void lock() { ++lock_count_; }
    void unlock();

    // The bytes at file position POS, which the view covers.
    const unsigned char* bytes_at(uint64_t pos) const {
      return data_ + byte_shift_ + (pos - start_);
    }

   private:
    uint64_t start_;
    uint64_t size_;
    const unsigned char* data_;
    int lock_count_ = 0;
    uint32_t byte_shift_;
    bool cache_;
    Ownership ownership_;
    bool accessed_ = true;
  };

  enum Clear_views_mode { CLEAR_VIEWS_NORMAL, CLEAR_VIEWS_ALL };

  File_read() = default;
  ~File_read();
  File_read(const File_read&) = delete;
  File_read& operator=(const File_read&) = delete;

  // Opens NAME for reading, locked by TASK.  False (with errno from the
  // descriptor cache) when it cannot be opened; the caller reports.  A pipe
  // gives its bytes only once and has no size: it is read whole here, and
  // that copy serves every view of it.
  bool open(const Task* task, const std::string& name);

  // Opens the in-memory image CONTENTS of SIZE bytes under NAME, locked by
  // TASK; the image is never freed (used for raw binary inputs).
  bool open(const Task* task, const std::string& name, const unsigned char* contents,
            uint64_t size);

  void lock(const Task* task);
  void unlock(const Task* task);
  bool is_locked() const { return !token_.is_writable(); }

  const std::string& filename() const { return name_; }
  uint64_t filesize() const { return size_; }
  int descriptor() const { return descriptor_; }
  bool is_descriptor_opened() const { return is_descriptor_opened_; }

  // Input objects that read from this file; with more than one, views are
  // kept across unlocks.
  int object_count() const { return object_count_; }
  void increment_object_count() { ++object_count_; }
  void decrement_object_count() { --object_count_; }

  // Copies SIZE bytes at START into DESTINATION.
  void read_range(uint64_t start, uint64_t size, void* destination);

  // Reads the whole file into BUFFER, which holds filesize() bytes, and
  // makes it the whole-file view that serves every later view of the file:
  // one read is cheaper than mapping and viewing section by section.  The
  // buffer stays the caller's and must outlive the file.  Only before the
  // first view of a non-empty file.
  void read_whole_file(unsigned char* buffer);
  // The same for BYTES that already hold the whole file, as read by someone
  // who checked that they are this file's; they stay the caller's.
  void adopt_whole_file(const unsigned char* bytes);

  // A view covering SIZE bytes at OFFSET + START (OFFSET: the object's place
  // in the file; START: the place in the object).  ALIGNED asks for the bytes
  // at the object's natural alignment; CACHE keeps the view across unlocks.
  View* find_or_make_view(uint64_t offset, uint64_t start, uint64_t size, bool aligned, bool cache);

  // The bytes themselves, through find_or_make_view; SIZE must not be 0.
  const unsigned char* get_view(uint64_t offset, uint64_t start, uint64_t size, bool aligned,
                                bool cache);

  // Makes sure the descriptor is held, reopening it through the cache.
  void reopen_descriptor();

  [[noreturn]] void report_reopen_failure();

  void clear_views(Clear_views_mode mode);

  const View* whole_file_view() const { return whole_file_view_; }
  size_t view_count() const { return views_.size(); }
  size_t saved_view_count() const { return saved_views_.size(); }
  uint64_t mapped_bytes() const { return mapped_bytes_; }

  // Mapped-byte statistics of the run, kept under file_counts_lock.
  static uint64_t total_mapped_bytes;
  static uint64_t current_mapped_bytes;
  static uint64_t maximum_mapped_bytes;

 private:
  using View_key = std::pair<uint64_t, uint32_t>;

  void release();
  // Reads the pipe that the descriptor holds to its end and makes its bytes
  // the whole-file view.
  void read_stream();
  View* find_view(uint64_t start, uint64_t size, uint32_t byte_shift, View** shifted_view);
  View* make_view(uint64_t start, uint64_t size, uint32_t byte_shift, bool cache);
  void add_view(View* view);
  bool keep_view(View* view, Clear_views_mode mode);

  std::string name_;
  int descriptor_ = -1;
  bool is_descriptor_opened_ = false;
  int object_count_ = 0;
  uint64_t size_ = 0;
  Task_token token_;
  std::map<View_key, View*> views_;
  std::list<View*> saved_views_;
  uint64_t mapped_bytes_ = 0;
  bool released_ = true;
  View* whole_file_view_ = nullptr;
  // A pipe's bytes, read by read_stream (from malloc).
  unsigned char* stream_bytes_ = nullptr;
};

// The names of all files opened, in order, and the lock that guards them and
// the mapped-byte statistics; built last at start-up.
extern Lock_handle* file_counts_lock;
extern Initialize_lock file_counts_initialize_lock;
extern std::vector<std::string> files_read_list;

}  // namespace varn
