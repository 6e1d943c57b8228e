/*
 * Turns one input specification into a path and an opened file. Input_file_handle::open asks
 * locate_file for the path, then opens it as ELF or raw binary according to the argument's
 * settings. locate_file takes an absolute name as it is; for other names it may probe the
 * argument's extra directory first and then call Search_path_list::find, which checks plain names
 * against cached directory listings. The caller's *pindex carries the search position from one
 * call to the next.
 */
#include "core/dirsearch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/diagnostics.h"
#include "core/parameters.h"
#include "options/options.h"

namespace varn {

namespace {

constexpr Check_site find_blocked_site{"core/dirsearch.cc", 250, "find"};
constexpr Check_site find_index_site{"core/dirsearch.cc", 251, "find"};
constexpr Check_site find_names_site{"core/dirsearch.cc", 259, "find"};
constexpr Check_site open_format_site{"core/dirsearch.cc", 1114, "open"};

std::unique_ptr<std::set<std::string>> read_file_names(const std::string& directory) {
  auto names = std::make_unique<std::set<std::string>>();
  DIR* dir = opendir(directory.c_str());
  // A directory that cannot be opened gives an empty set, not null: find then passes over it, and
  // its null check still holds.
  if (dir == nullptr) return names;
  while (struct dirent* entry = readdir(dir)) names->insert(entry->d_name);
  closedir(dir);
  return names;
}

// Avoids a doubled slash: "lib/" and "a.o" give "lib/a.o", as do "lib" and "a.o".
std::string join_path(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// stat64 follows symbolic links, so a dangling link counts as absent, while a directory counts as
// present.
bool path_exists(const std::string& path) {
  struct stat64 s;
  return stat64(path.c_str(), &s) == 0;
}

}  // namespace

void Search_path_list::read_directories() {
  size_t count = directories_ != nullptr ? directories_->size() : 0;
  // The size of file_names_ is the position of the next directory to read, so a later call reads
  // just the directories added since. A listing is not refreshed: files created after it was read
  // are not found by plain name.
  while (file_names_.size() < count)
    file_names_.push_back(read_file_names((*directories_)[file_names_.size()].name));
}

std::string Search_path_list::find(const std::vector<std::string>& names, bool* is_in_sysroot,
                                   int* pindex, std::string* found_name) {
  VARN_CHECK(!token_.is_blocked(), find_blocked_site);
  // A failed search leaves -2 in *pindex, which must not be passed back in.
  VARN_CHECK(*pindex >= 0, find_index_site);
  read_directories();

  size_t count = directories_ != nullptr ? directories_->size() : 0;
  for (size_t i = static_cast<size_t>(*pindex); i < count; ++i) {
    const Search_directory& directory = (*directories_)[i];
    const std::set<std::string>* files = file_names_[i].get();
    VARN_CHECK(files != nullptr, find_names_site);
    // The directory order outweighs the name order: if the first directory holds only libm.a and
    // the second libm.so, the names {libm.so, libm.a} give the first directory's libm.a.
    for (const std::string& name : names) {
      // A name with a directory part is not a member of the listing; test it
      // directly.
      bool present = name.find('/') == std::string::npos ? files->count(name) != 0
                                                         : path_exists(directory.name + "/" + name);
      // The outputs are written on a hit; a miss changes *pindex alone.
      if (present) {
        *is_in_sysroot = directory.is_in_sysroot;
        *pindex = static_cast<int>(i);
        *found_name = name;
        return directory.name + "/" + name;
      }
      VARN_DEBUG(DEBUG_FILES, "Attempt to open %s/%s failed", directory.name.c_str(), name.c_str());
    }
  }
  *pindex = -2;
  return std::string();
}

bool probe_extra_search_dir(int index, const Input_file_spec* argument,
                            const std::string& candidate, std::string* found_name,
                            std::string* path) {
  if (argument->extra_search_path.empty()) return false;
  std::string name = join_path(argument->extra_search_path, candidate);
  // The index is tested first, so a resumed search does not touch the file system here.
  if (index == 0 && path_exists(name)) {
    *found_name = candidate;
    *path = name;
    return true;
  }
  return false;
}

Input_file_handle::Input_file_handle(const Input_file_spec* argument) : argument_(argument) {}

// argument_ is declared before owned_argument_ and so is initialized first, while ARGUMENT still
// holds the pointer. Swapping the two members would leave argument_ null.
Input_file_handle::Input_file_handle(std::unique_ptr<Input_file_spec> argument)
    : argument_(argument.get()), owned_argument_(std::move(argument)) {}

// Defined here because the header only forward-declares Input_file_spec, and unique_ptr needs the
// complete type to delete it.
Input_file_handle::~Input_file_handle() = default;

const char* Input_file_handle::name() const { return argument_->name.c_str(); }

bool Input_file_handle::locate_file(Search_path_list* search_path, int* pindex, bool* is_in_sysroot,
                                    std::string* found_name, std::string* path) {
  const std::string& name = argument_->name;
  // Existence is not tested here; a missing file shows up when open tries to open it.
  if (!name.empty() && name[0] == '/') {
    *found_name = name;
    *path = name;
    return true;
  }

  if (argument_->kind == 0) {
    // A relative file name is opened as given unless a script named it.
    if (argument_->extra_search_path.empty()) {
      *found_name = name;
      *path = name;
      return true;
    }
    if (probe_extra_search_dir(*pindex, argument_, name, found_name, path)) return true;
    // For this kind *pindex is one more than the directory's position, with 0 standing for the
    // extra directory. A hit in directory 2 stores 3, and the next call turns 3 back into 2 and
    // starts there. The local copy keeps find's -2 away from the caller.
    int index = *pindex > 0 ? *pindex - 1 : 0;
    std::string result;
    if (search_path != nullptr)
      result = search_path->find({name}, is_in_sysroot, &index, found_name);
    if (!result.empty()) {
      *path = result;
      *pindex = index + 1;
      return true;
    }
    report_error(_("cannot find %s"), name.c_str());
    return false;
  }

  std::vector<std::string> candidates;
  // The name "m" gives libm.so and then libm.a, or libm.a alone for a static link or when bdynamic
  // is off.
  if (argument_->kind == 1) {
    std::string base = "lib" + name;
    if (Run_context::options().static_link || !argument_->settings.bdynamic) {
      candidates.push_back(base + ".a");
    } else {
      candidates.push_back(base + ".so");
      candidates.push_back(base + ".a");
    }
  } else {
    candidates.push_back(name);
  }

  // All candidates are tried in the extra directory before the search directories are looked at.
  for (const std::string& candidate : candidates)
    if (probe_extra_search_dir(*pindex, argument_, candidate, found_name, path)) return true;

  std::string result;
  if (search_path != nullptr)
    result = search_path->find(candidates, is_in_sysroot, pindex, found_name);
  else
    *pindex = -2;
  if (!result.empty()) {
    *path = result;
    return true;
  }
  report_error(_("cannot find %s%s"), argument_->kind == 1 ? "-l" : "", name.c_str());
  return false;
}

bool Input_file_handle::open(Search_path_list* search_path, const Task* task, int* pindex) {
  std::string path;
  if (!locate_file(search_path, pindex, &is_in_sysroot_, &found_name_, &path)) return false;

  bool opened;
  switch (argument_->settings.input_format) {
    case 0:
      opened = file_.open(task, path);
      format_ = FORMAT_ELF;
      break;
    case 1:
      opened = open_raw_binary(task, path);
      format_ = FORMAT_BINARY;
      break;
    default:
      check_failed<open_format_site>();
  }
  if (!opened) {
    // errno is saved before the translation and report calls, which may change it.
    int error = errno;
    report_error(_("cannot open %s: %s"), path.c_str(), strerror(error));
    // The switch set the format before the result was known, so a failure takes it back.
    format_ = FORMAT_NONE;
    return false;
  }
  return true;
}

}  // namespace varn
