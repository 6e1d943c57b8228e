// Input-file lookup: plain names, library names, exact library file names,
// the extra search directory and the library search directories.
#include "core/dirsearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/elf_patch_helper.h"
#include "core/parameters.h"
#include "options/options.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;

// d1: libfoo.a; d2: libfoo.so, libfoo.a; d3: foo.o, sub/bar.o.
struct Directories {
  Directories() {
    root = varn_test::scratch_path("dirs");
    // The empty entry makes the root itself, and parents come before their children, as mkdir
    // makes one level at a time.
    for (const char* d : {"", "/d1", "/d2", "/d3", "/d3/sub"}) mkdir((root + d).c_str(), 0777);
    // Each file holds the same eight bytes; the test of relative names relies on that size.
    for (const char* f :
         {"/d1/libfoo.a", "/d2/libfoo.so", "/d2/libfoo.a", "/d3/foo.o", "/d3/sub/bar.o"})
      varn_test::write_file(root + f, "!<arch>\n");
  }
  std::string dir(int n) const { return root + "/d" + std::to_string(n); }
  // The order of the numbers is the order of the search, so {2, 1} looks in d2 first. The false
  // marks a directory as outside the sysroot.
  std::vector<Search_directory> list(std::initializer_list<int> numbers) const {
    std::vector<Search_directory> v;
    for (int n : numbers) v.emplace_back(dir(n), false);
    return v;
  }
  std::string root;
};

TEST(SearchPathList, FindsTheFirstCandidateDirectoryByDirectory) {
  Directories d;
  std::vector<Search_directory> directories = d.list({1, 2, 3});
  // Only d2 is marked, so the flag a search returns must belong to the directory of the hit, not
  // to the list as a whole.
  directories[1].is_in_sysroot = true;
  Search_path_list list(&directories);
  // The first index is where the search starts, the second is the position of the hit, or -2 when
  // there is none. From 0 the first pair of names ends at libfoo.a in d1, although d2 has the
  // preferred libfoo.so; from 1 it finds that one.
  struct Case {
    std::vector<std::string> names;
    int start;
    std::string path;
    int index;
    bool in_sysroot;
  } cases[] = {
      // Both names are tried in the first directory before the second.
      {{"libfoo.so", "libfoo.a"}, 0, d.dir(1) + "/libfoo.a", 0, false},
      {{"libfoo.so", "libfoo.a"}, 1, d.dir(2) + "/libfoo.so", 1, true},
      {{"foo.o"}, 0, d.dir(3) + "/foo.o", 2, false},
      {{"sub/bar.o"}, 0, d.dir(3) + "/sub/bar.o", 2, false},
      {{"libbar.a"}, 0, "", -2, false},
      {{"libfoo.so"}, 2, "", -2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0] + " from " + std::to_string(c.start));
    // Goes in as the start and comes out as the position of the hit, so each case needs a fresh
    // copy.
    int index = c.start;
    bool in_sysroot = false;
    std::string found;
    EXPECT_EQ(list.find(c.names, &in_sysroot, &index, &found), c.path);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(in_sysroot, c.in_sysroot);
    if (!c.path.empty()) {
      // The name found has to be the end of the path, which for "sub/bar.o" includes the
      // subdirectory.
      EXPECT_EQ(c.path.substr(c.path.size() - found.size()), found);
    }
  }
}

TEST(SearchPathListDeathTest, FailedAttemptsAreDebugLines) {
  Directories d;
  std::vector<Search_directory> directories = d.list({1, 2});
  EXPECT_EXIT(
      {
        varn_test::publish_run("files");
        Search_path_list list(&directories);
        int index = 0;
        bool in_sysroot;
        std::string found;
        list.find({"libfoo.so", "libfoo.a"}, &in_sysroot, &index, &found);
        list.token().add_blocker();
        list.find({"x"}, &in_sysroot, &index, &found);
      },
      ExitedWithCode(1),
      "^bund: Attempt to open " + d.dir(1) +
          "/libfoo.so failed\n"
          "bund: internal error in find, at core/dirsearch.cc:250\n$");
}

// Runs locate_file in a child and prints "PATH INDEX".
struct Lookup {
  std::string name;
  // The cases show three kinds: 0 is a file name taken as given or looked up in the extra
  // directory, 1 a library name that "foo" turns into libfoo.so or libfoo.a, and 2 an exact file
  // name searched in the library directories.
  uint32_t kind;
  std::string extra;
  std::initializer_list<int> directories;
  // The start of the search. For kind 0 with an extra directory, that directory takes position 0
  // and the list follows: with {3, 1} a start of 1 begins at d3 and finds foo.o there, while with
  // {1, 2} it finds nothing and the index stays 1.
  int index;
  // Either a static link or bdynamic set to false rules out libfoo.so, so d2 then gives libfoo.a.
  bool static_link;
  bool bdynamic;
  std::string expected;  // regex over the child's standard error
};

TEST(InputFileHandleDeathTest, LocatesFilesAndLibraries) {
  Directories d;
  // No such file exists. A plain name without an extra directory is passed on as it is, and its
  // absence would show only on opening.
  std::string cwd_name = "relative-never-searched.o";
  Lookup cases[] = {
      {"foo", 1, "", {1, 2}, 0, false, true, "^" + d.dir(1) + "/libfoo.a 0\n$"},
      {"foo", 1, "", {2, 1}, 0, false, true, "^" + d.dir(2) + "/libfoo.so 0\n$"},
      {"foo", 1, "", {2}, 0, true, true, "^" + d.dir(2) + "/libfoo.a 0\n$"},
      {"foo", 1, "", {2}, 0, false, false, "^" + d.dir(2) + "/libfoo.a 0\n$"},
      {"foo", 1, "", {1, 2}, 1, false, true, "^" + d.dir(2) + "/libfoo.so 1\n$"},
      {"foo.o", 2, "", {1, 3}, 0, false, true, "^" + d.dir(3) + "/foo.o 1\n$"},
      {"foo.o", 2, "", {1, 2}, 0, false, true, "^bund: error: cannot find foo.o\n- -2\n$"},
      {"bar", 1, "", {1, 2}, 0, false, true, "^bund: error: cannot find -lbar\n- -2\n$"},
      {"foo", 1, d.dir(2), {1}, 0, false, true, "^" + d.dir(2) + "/libfoo.so 0\n$"},
      {"foo", 1, d.dir(2) + "/", {}, 0, true, true, "^" + d.dir(2) + "/libfoo.a 0\n$"},
      // The extra directory is consulted only from index 0.
      {"foo.o", 0, d.dir(3), {1, 3}, 0, false, true, "^" + d.dir(3) + "/foo.o 0\n$"},
      {"foo.o", 0, d.dir(3), {3, 1}, 1, false, true, "^" + d.dir(3) + "/foo.o 1\n$"},
      {"foo.o", 0, d.dir(3), {1, 2}, 1, false, true, "^bund: error: cannot find foo.o\n- 1\n$"},
      {cwd_name, 0, "", {3}, 0, false, true, "^" + cwd_name + " 0\n$"},
      {d.dir(1) + "/libfoo.a", 1, "", {2}, 0, false, true, "^" + d.dir(1) + "/libfoo.a 0\n$"},
  };
  for (const Lookup& c : cases) {
    // The child exits with 0 even when nothing is found, so the printed line alone tells the
    // outcome: "-" stands in for the path, followed by the index as the call left it.
    EXPECT_EXIT(
        {
          General_options& options = varn_test::publish_run();
          options.static_link = c.static_link;
          std::vector<Search_directory> directories;
          for (int n : c.directories) directories.emplace_back(d.dir(n), false);
          Search_path_list list(&directories);
          Input_file_settings settings(options);
          settings.bdynamic = c.bdynamic;
          Input_file_spec spec(c.name, c.kind, c.extra, false, settings);
          Input_file_handle handle(&spec);
          int index = c.index;
          bool in_sysroot;
          std::string found;
          std::string path;
          bool ok = handle.locate_file(&list, &index, &in_sysroot, &found, &path);
          fprintf(stderr, "%s %d\n", ok ? path.c_str() : "-", index);
          exit(0);
        },
        ExitedWithCode(0), c.expected)
        << c.name << " kind " << c.kind;
  }
}

// The change of directory happens in the child, so the other tests keep theirs; status 4 tells a
// failure there from a failed expectation, which gives 3. The search list is empty, so foo.o can
// only be found relative to the working directory. Its size of 8 is that of the bytes written by
// Directories. A failed open must leave the format at FORMAT_NONE.
TEST(InputFileHandleDeathTest, OpensRelativeNamesAsGivenAndReportsFailures) {
  Directories d;
  EXPECT_EXIT(
      {
        General_options& options = varn_test::publish_run();
        if (chdir(d.dir(3).c_str()) != 0) exit(4);
        Search_path_list none;
        Input_file_spec present("foo.o", 0, "", false, Input_file_settings(options));
        Input_file_handle handle(&present);
        int index = 0;
        bool ok = handle.open(&none, nullptr, &index) && handle.filename() == "foo.o" &&
                  handle.format() == Input_file_handle::FORMAT_ELF && handle.file().filesize() == 8;
        Input_file_spec absent("nothing.o", 0, "", false, Input_file_settings(options));
        Input_file_handle missing(&absent);
        ok = ok && !missing.open(&none, nullptr, &index) &&
             missing.format() == Input_file_handle::FORMAT_NONE;
        exit(ok ? 0 : 3);
      },
      ExitedWithCode(0), "^bund: error: cannot open nothing.o: No such file or directory\n$");
}

}  // namespace
}  // namespace varn
