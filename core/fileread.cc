/*
 * Hands out byte ranges of an input file as pointers into views: windows that are mapped, read
 * into allocated memory, or laid over bytes owned elsewhere. A request goes to find_or_make_view,
 * which tries the whole-file view, then the views_ map, then a copy of a view with another shift,
 * and last make_view. From open or lock until unlock, a task is the token's writer. unlock runs
 * release, which settles the mapping statistics and may drop views and the descriptor, so a
 * pointer into an unlocked view may not outlive it. The descriptor is reopened when bytes are next
 * needed from disk.
 */
#include "core/fileread.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/descriptors.h"
#include "core/diagnostics.h"
#include "core/parameters.h"
#include "core/target.h"
#include "options/options.h"
#include "util/alloc.h"

namespace varn {

namespace {

// Each check has a site of its own, so that a failure can be told from the others. They are
// constexpr because check_failed takes its site as a template argument.
constexpr Check_site view_locked_site{"core/fileread.cc", 133, "~View"};
constexpr Check_site view_ownership_site{"core/fileread.cc", 152, "~View"};
constexpr Check_site destroy_locked_site{"core/fileread.cc", 179, "~File_read"};
constexpr Check_site open_state_site{"core/fileread.cc", 195, "open"};
constexpr Check_site open_memory_state_site{"core/fileread.cc", 229, "open"};
constexpr Check_site release_unlocked_site{"core/fileread.cc", 264, "release"};
constexpr Check_site lock_locked_site{"core/fileread.cc", 299, "lock"};
constexpr Check_site unlock_unlocked_site{"core/fileread.cc", 323, "is_locked"};
constexpr Check_site find_view_range_site{"core/fileread.cc", 338, "find_view"};
constexpr Check_site add_view_size_site{"core/fileread.cc", 466, "add_view"};
constexpr Check_site make_view_size_site{"core/fileread.cc", 484, "make_view"};
constexpr Check_site make_view_range_site{"core/fileread.cc", 485, "make_view"};
constexpr Check_site make_view_pages_site{"core/fileread.cc", 496, "make_view"};
constexpr Check_site shifted_copy_site{"core/fileread.cc", 598, "find_or_make_view"};
constexpr Check_site saved_view_locked_site{"core/fileread.cc", 854, "clear_views"};
constexpr Check_site read_whole_file_site{"core/fileread.cc", 420, "read_whole_file"};

// Works as a mask only while page_size is a power of two.
constexpr uint64_t page_mask = File_read::page_size - 1;
// What a pipe is first read into; the room doubles as it fills.
constexpr size_t stream_first_capacity = size_t{64} << 10;

// Statistics are kept when asked for, and before the options are known.
bool keeping_statistics() {
  const General_options* options = Run_context::published_options();
  return options == nullptr || options->stats.value;
}

// The list of files read and the statistics; the lock exists once the
// options are published.
void take_file_counts_lock_initialized() {
  if (Run_context::published_options() != nullptr) file_counts_initialize_lock.initialize();
}

// True when [start, start + size) lies inside SIZE_OF_FILE bytes.
bool range_in_file(uint64_t start, uint64_t size, uint64_t size_of_file) {
  // Subtracts instead of adding, so that a huge size cannot wrap. With a file of 100 bytes, start
  // 10 and size 2^64 - 1, the sum would wrap to 9 and pass; here the size is compared with 90 and
  // fails.
  return start <= size_of_file && size <= size_of_file - start;
}

// A size of 0 becomes 1 because malloc(0) may return null, which would be taken for lack of
// memory. The SIZE_MAX test keeps a 64-bit size from being cut short where size_t is narrower.
void* allocate_or_report(uint64_t size) {
  void* block = size <= SIZE_MAX ? malloc(static_cast<size_t>(size == 0 ? 1 : size)) : nullptr;
  if (block == nullptr) report_out_of_memory();
  return block;
}

}  // namespace

// Shared by every File_read, and changed under file_counts_lock. release adds to them, and the
// View destructor subtracts from the current figure.
uint64_t File_read::total_mapped_bytes;
uint64_t File_read::current_mapped_bytes;
uint64_t File_read::maximum_mapped_bytes;

File_read::View::~View() {
  // A locked view still has a user reading its bytes, so deleting one is a programming error.
  VARN_CHECK(lock_count_ <= 0, view_locked_site);
  switch (ownership_) {
    case DATA_ALLOCATED:
      free(const_cast<unsigned char*>(data_));
      break;
    case DATA_MAPPED:
      if (munmap(const_cast<unsigned char*>(data_), size_) != 0)
        report_warning(_("munmap failed: %s"), strerror(errno));
      if (keeping_statistics()) {
        take_file_counts_lock_initialized();
        Optional_lock_guard guard(file_counts_lock);
        // Clamped because a mapping is counted only when release runs: a view deleted before that
        // would otherwise take the unsigned total below zero.
        current_mapped_bytes -= std::min(current_mapped_bytes, size_);
      }
      break;
    case DATA_NOT_OWNED:
      break;
    default:
      check_failed<view_ownership_site>();
  }
}

void File_read::View::unlock() {
  // A surplus unlock is ignored, so the count never goes below zero here.
  if (lock_count_ > 0) --lock_count_;
}

// The order matters at the end: stream_bytes_ is freed last, since the whole-file view of a pipe
// points into it. Closing the descriptor first is harmless, because a mapping stays valid without
// it.
File_read::~File_read() {
  VARN_CHECK(token_.is_writable(), destroy_locked_site);
  if (is_descriptor_opened_) {
    descriptors.release(descriptor_, true);
    descriptor_ = -1;
    is_descriptor_opened_ = false;
  }
  name_.clear();
  clear_views(CLEAR_VIEWS_ALL);
  // What clear_views keeps in this mode are records of data this file does
  // not own; a view still held by a user is left alone.
  for (auto& entry : views_)
    if (!entry.second->is_locked()) delete entry.second;
  views_.clear();
  saved_views_.clear();
  free(stream_bytes_);
}

bool File_read::open(const Task* task, const std::string& name) {
  // An object is opened once. Even a failed open leaves name_ set, so a second attempt on the same
  // object stops here.
  VARN_CHECK(token_.is_writable() && descriptor_ < 0 && !is_descriptor_opened_ && name_.empty(),
             open_state_site);
  name_ = name;
  descriptor_ = descriptors.open(-1, name_.c_str());
  if (descriptor_ < 0) return false;
  is_descriptor_opened_ = true;

  struct stat64 s;
  if (fstat64(descriptor_, &s) < 0)
    report_error(_("%s: fstat failed: %s"), name_.c_str(), strerror(errno));
  else if (S_ISFIFO(s.st_mode))
    read_stream();
  else
    size_ = static_cast<uint64_t>(s.st_size);

  VARN_DEBUG(DEBUG_FILES, "Attempt to open %s succeeded", name_.c_str());
  token_.add_writer(task);

  take_file_counts_lock_initialized();
  Optional_lock_guard guard(file_counts_lock);
  files_read_list.push_back(name_);
  return true;
}

// Serves a file whose bytes are already in memory. The caller keeps ownership of contents and must
// keep them alive as long as the views are used. No descriptor is opened, and since clear_views
// keeps unowned views, later requests are still met from this one.
bool File_read::open(const Task* task, const std::string& name, const unsigned char* contents,
                     uint64_t size) {
  VARN_CHECK(token_.is_writable() && descriptor_ < 0 && !is_descriptor_opened_ && name_.empty(),
             open_memory_state_site);
  name_ = name;
  View* view = new View(0, size, contents, 0, false, View::DATA_NOT_OWNED);
  add_view(view);
  whole_file_view_ = view;
  size_ = size;
  token_.add_writer(task);
  return true;
}

void File_read::lock(const Task* task) {
  VARN_CHECK(released_, lock_locked_site);
  VARN_DEBUG(DEBUG_FILES, "Locking file \"%s\"", name_.c_str());
  token_.add_writer(task);
  released_ = false;
}

void File_read::unlock(const Task* task) {
  VARN_DEBUG(DEBUG_FILES, "Unlocking file \"%s\"", name_.c_str());
  // A writable token has no writer, so there is nothing to unlock. released_ only chooses which
  // site the failure reports.
  if (token_.is_writable()) {
    if (!released_) check_failed<unlock_unlocked_site>();
    check_failed<release_unlocked_site>();
  }
  // Runs while the token still has its writer, so that views are dropped before another task can
  // lock the file.
  release();
  released_ = true;
  token_.remove_writer(task);
}

void File_read::release() {
  // Must come before clear_views: deleting a mapped view subtracts its size from
  // current_mapped_bytes, so that size has to be added first. Adding it first also lets the
  // maximum see the mappings that are about to go.
  if (keeping_statistics()) {
    take_file_counts_lock_initialized();
    Optional_lock_guard guard(file_counts_lock);
    total_mapped_bytes += mapped_bytes_;
    current_mapped_bytes += mapped_bytes_;
    maximum_mapped_bytes = std::max(maximum_mapped_bytes, current_mapped_bytes);
  }
  // Reset even without statistics, so that each mapping is counted at most once.
  mapped_bytes_ = 0;
  // A file read by several objects keeps what they use.
  if (object_count_ <= 1) {
    clear_views(CLEAR_VIEWS_NORMAL);
    if (is_descriptor_opened_) {
      // descriptor_ keeps its number, which reopen_descriptor passes back to descriptors.open.
      // Views that stay mapped do not need the descriptor.
      descriptors.release(descriptor_, false);
      is_descriptor_opened_ = false;
    }
  }
}

void File_read::reopen_descriptor() {
  if (is_descriptor_opened_) return;
  descriptor_ = descriptors.open(descriptor_, name_.c_str());
  if (descriptor_ < 0) report_reopen_failure();
  is_descriptor_opened_ = true;
}

void File_read::report_reopen_failure() {
  report_fatal(_("could not reopen file %s"), name_.c_str());
}

// Fills destination completely or ends in a fatal error; there is no short result. With a
// whole-file view the bytes are copied from it, which is the only way for pipes and in-memory
// files, as neither can be read again by offset.
void File_read::read_range(uint64_t start, uint64_t size, void* destination) {
  if (size == 0) return;
  unsigned char* out = static_cast<unsigned char*>(destination);
  if (whole_file_view_ != nullptr) {
    if (!range_in_file(start, size, size_)) {
      uint64_t available = start <= size_ ? size_ - start : 0;
      report_fatal(_("%s: file too short: read only %lld of %lld bytes at %lld"), name_.c_str(),
                   static_cast<long long>(available), static_cast<long long>(size),
                   static_cast<long long>(start));
    }
    memcpy(out, whole_file_view_->bytes_at(start), size);
    return;
  }

  reopen_descriptor();
  uint64_t got = 0;
  while (got < size) {
    // pread may return fewer bytes than asked, so the loop goes on from got. A return of 0 means
    // the file ended before the range did, for example because it shrank after open.
    ssize_t n = pread64(descriptor_, out + got, size - got, static_cast<off64_t>(start + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      report_fatal(_("%s: pread failed: %s"), name_.c_str(), strerror(errno));
    }
    if (n == 0)
      report_fatal(_("%s: file too short: read only %lld of %lld bytes at %lld"), name_.c_str(),
                   static_cast<long long>(got), static_cast<long long>(size),
                   static_cast<long long>(start));
    got += static_cast<uint64_t>(n);
  }
}

// A pipe has no usable st_size and can be neither mapped nor read by offset, so it is drained here
// and size_ is set from what arrived.
void File_read::read_stream() {
  uint64_t got = 0;
  size_t capacity = 0;
  for (;;) {
    // True on the first pass too (0 == 0), which makes the first allocation. Later the room goes
    // from 64 KiB to 128 KiB and so on. As read is thus never asked for 0 bytes, a result of 0 can
    // only mean the end of the stream.
    if (got == capacity) {
      capacity = capacity == 0 ? stream_first_capacity : capacity * 2;
      stream_bytes_ = static_cast<unsigned char*>(realloc_or_die(stream_bytes_, capacity));
    }
    ssize_t n = read(descriptor_, stream_bytes_ + got, capacity - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      report_fatal(_("%s: read failed: %s"), name_.c_str(), strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  size_ = got;
  // An empty stream gets no view, because adopt_whole_file requires a nonzero size.
  if (size_ != 0) adopt_whole_file(stream_bytes_);
}

// The buffer must hold size_ bytes and outlive the views, which only borrow it.
void File_read::read_whole_file(unsigned char* buffer) {
  // adopt_whole_file checks that the file has no view yet.
  read_range(0, size_, buffer);
  adopt_whole_file(buffer);
}

void File_read::adopt_whole_file(const unsigned char* bytes) {
  VARN_CHECK(views_.empty() && whole_file_view_ == nullptr && size_ != 0, read_whole_file_site);
  whole_file_view_ = new View(0, size_, bytes, 0, false, View::DATA_NOT_OWNED);
  add_view(whole_file_view_);
}

// start counts from offset, and offset is the position that must come out aligned when aligned is
// set. A range beyond the file is fatal, since a damaged input can cause it.
File_read::View* File_read::find_or_make_view(uint64_t offset, uint64_t start, uint64_t size,
                                              bool aligned, bool cache) {
  if (!range_in_file(start, size, size_))
    report_fatal(_("%s: attempt to map %lld bytes at offset %lld exceeds size of file; "
                   "the file may be corrupt"),
                 name_.c_str(), static_cast<long long>(size), static_cast<long long>(start));

  uint32_t byte_shift = 0;
  if (offset != 0) {
    uint64_t alignment =
        Run_context::target_valid() ? static_cast<uint64_t>(Run_context::target().word_size()) : 8;
    // The shift is the padding that brings offset to a multiple of the alignment. With alignment 8
    // and offset 61: 61 % 8 = 5 and 8 - 5 = 3, so byte 61 lands at 3 + 61 = 64 in a block that
    // starts at file position 0. The outer remainder turns 8 into 0 when offset is already
    // aligned.
    byte_shift = static_cast<uint32_t>((alignment - offset % alignment) % alignment);
  }

  const General_options* options = Run_context::published_options();
  if (whole_file_view_ == nullptr && options != nullptr && options->map_whole_files.value &&
      size_ != 0)
    whole_file_view_ = make_view(0, size_, 0, cache);

  uint64_t pos = offset + start;
  // The earlier test covered start alone. This one covers the sum, and pos >= offset catches a
  // wrapped addition.
  VARN_CHECK(pos >= offset && range_in_file(pos, size, size_), find_view_range_site);

  // The whole-file view has no shift, so it cannot serve an aligned request that needs one. Such a
  // request goes on to the search below and may end in a shifted copy.
  if (whole_file_view_ != nullptr && (!aligned || byte_shift == 0)) {
    if (cache) whole_file_view_->set_cache();
    return whole_file_view_;
  }

  View* shifted = nullptr;
  View* view = find_view(pos, size, aligned ? byte_shift : UINT32_MAX, &shifted);
  if (view != nullptr) {
    if (cache) view->set_cache();
    return view;
  }

  if (shifted != nullptr) {
    // The bytes are there at another alignment: copy them behind the shift.
    VARN_CHECK(aligned, shifted_copy_site);
    // Copies the entire view, not just the range asked for, so that later requests on the same
    // page with this shift find it.
    unsigned char* data =
        static_cast<unsigned char*>(allocate_or_report(byte_shift + shifted->size()));
    memset(data, 0, byte_shift);
    memcpy(data + byte_shift, shifted->data() + shifted->byte_shift(), shifted->size());
    View* copy =
        new View(shifted->start(), shifted->size(), data, byte_shift, cache, View::DATA_ALLOCATED);
    add_view(copy);
    return copy;
  }

  return make_view(pos, size, aligned ? byte_shift : 0, cache);
}

const unsigned char* File_read::get_view(uint64_t offset, uint64_t start, uint64_t size,
                                         bool aligned, bool cache) {
  View* view = find_or_make_view(offset, start, size, aligned, cache);
  return view->bytes_at(offset + start);
}

// BYTE_SHIFT UINT32_MAX takes a view of any shift.
File_read::View* File_read::find_view(uint64_t start, uint64_t size, uint32_t byte_shift,
                                      View** shifted_view) {
  *shifted_view = nullptr;
  // Views are keyed by start page and then shift, so this visits the views starting on the page of
  // start. One that begins on an earlier page is not found even if it covers the range, and a new
  // view is then made.
  uint64_t page = start & ~page_mask;
  for (auto it = views_.lower_bound(View_key(page, 0));
       it != views_.end() && it->first.first == page; ++it) {
    View* view = it->second;
    bool covers = view->start() <= start && start - view->start() <= view->size() &&
                  size <= view->size() - (start - view->start());
    if (!covers) continue;
    if (byte_shift == UINT32_MAX || view->byte_shift() == byte_shift) {
      view->set_accessed();
      return view;
    }
    // Remembers the first view that has the bytes at another shift; the caller can copy it instead
    // of reading the file.
    if (*shifted_view == nullptr) *shifted_view = view;
  }
  return nullptr;
}

File_read::View* File_read::make_view(uint64_t start, uint64_t size, uint32_t byte_shift,
                                      bool cache) {
  VARN_CHECK(size != 0, make_view_size_site);
  VARN_CHECK(range_in_file(start, size, size_), make_view_range_site);

  uint64_t page_start = start & ~page_mask;
  // Rounds up to whole pages, counting the part of the first page before start. With 4096-byte
  // pages, start 5000 and size 100: page_start is 4096, and 100 + 904 + 4095 = 5099 rounds down to
  // 4096.
  uint64_t pages = (size + (start & page_mask) + page_mask) & ~page_mask;
  // The last view ends with the file, not with the page: in the example above, a file of 6000
  // bytes gives 6000 - 4096 = 1904.
  if (page_start + pages >= size_) {
    pages = size_ - page_start;
    VARN_CHECK(pages >= size, make_view_pages_site);
  }

  const unsigned char* data;
  View::Ownership ownership;
  // A mapping starts on a page boundary and cannot be shifted, so a shifted view is always read
  // into memory behind byte_shift zero bytes.
  if (byte_shift != 0) {
    unsigned char* block = static_cast<unsigned char*>(allocate_or_report(byte_shift + pages));
    memset(block, 0, byte_shift);
    read_range(page_start, pages, block + byte_shift);
    data = block;
    ownership = View::DATA_ALLOCATED;
  } else {
    reopen_descriptor();
    void* mapped = mmap64(nullptr, pages, PROT_READ, MAP_PRIVATE, descriptor_,
                          static_cast<off64_t>(page_start));
    if (mapped != MAP_FAILED) {
      mapped_bytes_ += pages;
      data = static_cast<const unsigned char*>(mapped);
      ownership = View::DATA_MAPPED;
    } else {
      // When mapping fails, the same range is read instead; callers see no difference.
      unsigned char* block = static_cast<unsigned char*>(allocate_or_report(pages));
      read_range(page_start, pages, block);
      data = block;
      ownership = View::DATA_ALLOCATED;
    }
  }

  View* view = new View(page_start, pages, data, byte_shift, cache, ownership);
  add_view(view);
  return view;
}

void File_read::add_view(View* view) {
  View_key key(view->start(), view->byte_shift());
  auto inserted = views_.insert(std::make_pair(key, view));
  if (inserted.second) return;
  // A larger view displaces the old one, which may still be in use.
  View* old = inserted.first->second;
  // Holds for views made after a failed search: the old view starts at the same place but did not
  // cover the range, while the new one does, so the new one is larger.
  VARN_CHECK(old->size() < view->size(), add_view_size_site);
  if (old->should_cache()) {
    view->set_cache();
    old->clear_cache();
  }
  // Pointers into the old view may still be out, so it is parked here until clear_views finds it
  // unlocked.
  saved_views_.push_back(old);
  inserted.first->second = view;
}

// Locked and unowned views stay in every mode, and CLEAR_VIEWS_ALL drops the others. In other
// modes, keep_files_mapped protects only cached views and the whole-file view; the rest stay only
// if the file has several objects and the view was accessed since the last clearing.
bool File_read::keep_view(View* view, Clear_views_mode mode) {
  if (view->is_locked() || view->ownership() == View::DATA_NOT_OWNED) return true;
  if (mode == CLEAR_VIEWS_ALL) return false;
  if (view->should_cache() || view == whole_file_view_) {
    const General_options* options = Run_context::published_options();
    bool keep_mapped = options != nullptr && options->keep_files_mapped.value;
    return keep_mapped || (object_count_ > 1 && view->accessed());
  }
  return object_count_ >= 2 && view->accessed();
}

void File_read::clear_views(Clear_views_mode mode) {
  for (auto it = views_.begin(); it != views_.end();) {
    View* view = it->second;
    if (keep_view(view, mode)) {
      // Starts a new period: the view must be found again before the next clearing to count as
      // accessed.
      view->clear_accessed();
      ++it;
      continue;
    }
    // Cleared before the delete, so that no later request uses a dangling whole-file view.
    if (view == whole_file_view_) whole_file_view_ = nullptr;
    delete view;
    it = views_.erase(it);
  }

  for (auto it = saved_views_.begin(); it != saved_views_.end();) {
    View* view = *it;
    // With CLEAR_VIEWS_ALL a displaced view must have no user left; in other modes a locked one
    // waits for a later call.
    if (mode == CLEAR_VIEWS_ALL) VARN_CHECK(!view->is_locked(), saved_view_locked_site);
    if (!view->is_locked()) {
      delete view;
      it = saved_views_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace varn
