// Finding and opening one input: by its name, by a library name, or through
// the library search directories.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/fileread.h"
#include "core/token.h"

namespace varn {

struct Input_file_spec;

// One library search directory.
struct Search_directory {
  Search_directory() = default;
  Search_directory(std::string directory_name, bool put_in_sysroot_flag)
      : name(std::move(directory_name)), put_in_sysroot(put_in_sysroot_flag) {}

  // Either flag makes it a system directory.
  bool is_system_directory() const { return put_in_sysroot || is_in_sysroot; }

  std::string name;
  bool put_in_sysroot = false;
  bool is_in_sysroot = false;
};

// The library search directories in order, with the names of the files each
// one holds, read once per directory before the first search.
class Search_path_list {
 public:
  // DIRECTORIES (not owned) may be null: no directories.
  explicit Search_path_list(const std::vector<Search_directory>* directories = nullptr)
      : directories_(directories), token_(true) {}
  Search_path_list(const Search_path_list&) = delete;
  Search_path_list& operator=(const Search_path_list&) = delete;

  // Guards the list while it is being built.
  Task_token& token() { return token_; }

  // Looks for the first of NAMES in the directories from *PINDEX on.  On
  // success returns "DIR/NAME", sets *PINDEX to the directory's position,
  // *FOUND_NAME to the name and *IS_IN_SYSROOT from the directory; otherwise
  // returns "" and sets *PINDEX to -2.
  std::string find(const std::vector<std::string>& names, bool* is_in_sysroot, int* pindex,
                   std::string* found_name);

 private:
  void read_directories();

  const std::vector<Search_directory>* directories_;
  Task_token token_;
  // One set per directory, by position; empty until the first search.
  std::vector<std::unique_ptr<std::set<std::string>>> file_names_;
};

// One input with its lookup and its opened file.
class Input_file_handle {
 public:
  enum Format { FORMAT_NONE = 0, FORMAT_ELF = 1, FORMAT_BINARY = 2 };

  // ARGUMENT is not owned: it must live as long as the handle.
  explicit Input_file_handle(const Input_file_spec* argument);
  // A handle that owns its argument.
  explicit Input_file_handle(std::unique_ptr<Input_file_spec> argument);
  ~Input_file_handle();
  Input_file_handle(const Input_file_handle&) = delete;
  Input_file_handle& operator=(const Input_file_handle&) = delete;

  // Finds the file and opens it; false (after an error report) when that fails.
  bool open(Search_path_list* search_path, const Task* task, int* pindex);

  bool locate_file(Search_path_list* search_path, int* pindex, bool* is_in_sysroot,
                   std::string* found_name, std::string* path);

  // Builds the in-memory object for a raw binary input and opens it.
  bool open_raw_binary(const Task* task, const std::string& path);

  const Input_file_spec* input_argument() const { return argument_; }
  // The argument's name.
  const char* name() const;
  // The candidate under which the file was found.
  const std::string& found_name() const { return found_name_; }
  // The path that was opened.
  const std::string& filename() const { return file_.filename(); }
  File_read& file() { return file_; }
  const File_read& file() const { return file_; }
  bool is_in_sysroot() const { return is_in_sysroot_; }
  Format format() const { return format_; }

 private:
  const Input_file_spec* argument_;
  std::unique_ptr<Input_file_spec> owned_argument_;
  std::string found_name_;
  File_read file_;
  bool is_in_sysroot_ = false;
  Format format_ = FORMAT_NONE;
};

// Tries CANDIDATE in the argument's extra search directory, only when the
// search starts at INDEX 0.
bool probe_extra_search_dir(int index, const Input_file_spec* argument,
                            const std::string& candidate, std::string* found_name,
                            std::string* path);

}  // namespace varn
