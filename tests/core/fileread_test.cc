// File access and views: views at page boundaries, reuse of views, byte
// shifts, whole-file views, locking and the descriptor across unlocks.
#include "core/fileread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/descriptors.h"
#include "core/elf_patch_helper.h"
#include "core/parameters.h"
#include "options/options.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;
using varn_test::publish_run;

// No Task exists at these addresses. They serve only as two distinct non-null lock tokens, so
// nothing reached from these tests may dereference them.
const Task* const task_one = reinterpret_cast<const Task*>(0x1000);
const Task* const task_two = reinterpret_cast<const Task*>(0x2000);

// A file of SIZE bytes whose byte at I is (I * 7) mod 251.
std::string patterned_file(const std::string& name, size_t size) {
  std::string bytes(size, '\0');
  // The pattern repeats every 251 bytes, which does not divide the 8192-byte page, so a view of
  // the wrong page is noticed. Position 0 holds 0, while position 8192 holds 116: 8192 mod 251 is
  // 160, and 160 * 7 mod 251 is 116.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7) % 251);
  std::string path = varn_test::scratch_path(name);
  varn_test::write_file(path, bytes);
  return path;
}

bool bytes_match(const unsigned char* p, uint64_t pos, uint64_t size) {
  for (uint64_t i = 0; i < size; ++i)
    if (p[i] != static_cast<unsigned char>(((pos + i) * 7) % 251)) return false;
  return true;
}

TEST(FileViews, WindowsCoverWholePagesUpToTheEndOfTheFile) {
  std::string path = patterned_file("pages", 10000);
  // A window starts at START rounded down to a multiple of 8192. It ends at the end of the request
  // rounded up, but no further than the file's 10000 bytes. For {8191, 2} the request ends at
  // 8193, which rounds up to 16384 and is cut to 10000. For {8192, 1} the window holds 10000 -
  // 8192 = 1808 bytes.
  struct Case {
    uint64_t start, size;
    uint64_t view_start, view_size;
  } cases[] = {
      {8191, 1, 0, 8192},   {8191, 2, 0, 10000},   {8192, 1, 8192, 1808},
      {0, 8192, 0, 8192},   {0, 10000, 0, 10000},  {9999, 1, 8192, 1808},
      {100, 8000, 0, 8192}, {100, 8100, 0, 10000}, {0, 1, 0, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "+" << c.size);
    // Each case gets a new File_read, so no view left by an earlier case can serve the request.
    // Opening with a null task takes no lock, which lets the file go out of scope without an
    // unlock.
    File_read file;
    ASSERT_TRUE(file.open(nullptr, path));
    EXPECT_EQ(file.filesize(), 10000u);
    File_read::View* view = file.find_or_make_view(0, c.start, c.size, false, false);
    EXPECT_EQ(view->start(), c.view_start);
    EXPECT_EQ(view->size(), c.view_size);
    EXPECT_EQ(view->byte_shift(), 0u);
    EXPECT_TRUE(bytes_match(view->bytes_at(c.start), c.start, c.size));
    // Equal pointers, not just equal bytes, show that get_view found the view made above.
    EXPECT_EQ(file.get_view(0, c.start, c.size, false, false), view->bytes_at(c.start));
  }
}

TEST(FileViews, ARequestOnTheSamePageIsServedFromItsView) {
  std::string path = patterned_file("same-page", 20000);
  File_read file;
  ASSERT_TRUE(file.open(nullptr, path));
  File_read::View* first = file.find_or_make_view(0, 10, 20, false, false);
  EXPECT_EQ(file.find_or_make_view(0, 100, 50, false, false), first);
  EXPECT_EQ(file.view_count(), 1u);
  // Bytes on the next page get a view of their own, though the whole file
  // view below covers them.
  File_read::View* whole = file.find_or_make_view(0, 0, 20000, false, false);
  EXPECT_NE(whole, first);
  EXPECT_EQ(file.saved_view_count(), 1u);  // the smaller view of page 0 was displaced
  // 8200 rounds down to 8192. Views are looked up by the page on which the request starts, so the
  // whole-file view, which starts at 0, is not found.
  File_read::View* next_page = file.find_or_make_view(0, 8200, 5, false, false);
  EXPECT_NE(next_page, whole);
  EXPECT_EQ(next_page->start(), 8192u);
  EXPECT_EQ(file.view_count(), 2u);
}

TEST(FileViews, AlignedBytesOfAnObjectAtOffsetFourAreShifted) {
  std::string path = patterned_file("shifted", 9000);
  File_read file;
  ASSERT_TRUE(file.open(nullptr, path));
  // The first argument is where the object starts in the file and the second counts from there,
  // while bytes_at takes a file position. The unshifted view comes first so that the aligned
  // request meets a cached view with the right bytes at the wrong alignment.
  File_read::View* plain = file.find_or_make_view(4, 0, 16, false, false);
  EXPECT_EQ(plain->byte_shift(), 0u);
  File_read::View* shifted = file.find_or_make_view(4, 0, 16, true, false);
  EXPECT_NE(shifted, plain);
  EXPECT_EQ(shifted->byte_shift(), 4u);
  EXPECT_EQ(shifted->start(), plain->start());
  EXPECT_EQ(shifted->ownership(), File_read::View::DATA_ALLOCATED);
  // The shift puts file byte 0 at data() + 4, behind four bytes of zero filler. File byte 4, where
  // the object starts, thus lands at data() + 8.
  EXPECT_EQ(std::count(shifted->data(), shifted->data() + 4, 0), 4);
  EXPECT_TRUE(bytes_match(shifted->bytes_at(4), 4, 16));
  // The shifted bytes sit at an 8-byte boundary of the copy.
  EXPECT_EQ((shifted->bytes_at(4) - shifted->data()) % 8, 0);

  // Nothing is cached here, so the shifted view has to be built without an unshifted one to start
  // from.
  File_read fresh;
  ASSERT_TRUE(fresh.open(nullptr, path));
  File_read::View* direct = fresh.find_or_make_view(4, 0, 16, true, false);
  EXPECT_EQ(direct->byte_shift(), 4u);
  EXPECT_TRUE(bytes_match(direct->bytes_at(4), 4, 16));
}

TEST(FileViews, AnInMemoryImageIsItsOwnWholeFileView) {
  static const unsigned char image[] = "in-memory bytes";
  File_read file;
  ASSERT_TRUE(file.open(task_one, "image.bin", image, sizeof image));
  EXPECT_EQ(file.filesize(), sizeof image);
  // The pointer leads into the caller's array itself, so the image is not copied and must outlive
  // its views.
  EXPECT_EQ(file.get_view(0, 3, 6, false, false), image + 3);
  char copy[6];
  file.read_range(3, 6, copy);
  EXPECT_EQ(std::string(copy, 6), "memory");
  EXPECT_EQ(file.descriptor(), -1);
  // The file was opened for task_one, so its lock must be given up before the destructor runs. The
  // whole-file view survives that.
  file.unlock(task_one);
  EXPECT_EQ(file.whole_file_view(), file.find_or_make_view(0, 0, 4, false, false));
}

TEST(FileViews, OpeningRecordsTheFileInTheListOfFilesRead) {
  std::string path = patterned_file("listed", 10);
  File_read file;
  ASSERT_TRUE(file.open(nullptr, path));
  EXPECT_EQ(files_read_list.back(), path);
  File_read missing;
  EXPECT_FALSE(missing.open(nullptr, path + ".missing"));
  EXPECT_EQ(files_read_list.back(), path);
}

TEST(FileViewsDeathTest, ARangeOutsideTheFileIsFatal) {
  std::string path = patterned_file("outside", 10000);
  // The statement runs in a child process, so neither the published run nor the exit touches the
  // test process. The request ends at 10010, 10 bytes past the end.
  EXPECT_EXIT(
      {
        publish_run();
        File_read file;
        file.open(nullptr, path);
        file.find_or_make_view(0, 9990, 20, false, false);
      },
      ExitedWithCode(1),
      "^bund: fatal error: " + path +
          ": attempt to map 20 bytes at offset 9990 exceeds size of file; the file may be "
          "corrupt\n$");
  // A start of 2^64 - 6 plus 20 wraps round to 14, which a plain comparison of the sum with the
  // file size would accept. The message prints the start as a signed number, hence -6.
  EXPECT_EXIT(
      {
        publish_run();
        File_read file;
        file.open(nullptr, path);
        file.find_or_make_view(0, ~uint64_t{0} - 5, 20, false, false);
      },
      ExitedWithCode(1), "attempt to map 20 bytes at offset -6 exceeds size of file");
}

TEST(FileViewsDeathTest, AShortReadIsFatal) {
  std::string path = patterned_file("short", 100);
  // A short read must be reported alike with no view present and with the whole-file view that the
  // extra request creates. Of bytes 95 to 104 only 95 to 99 exist, so 5 of 10 are read.
  for (bool whole : {false, true}) {
    EXPECT_EXIT(
        {
          General_options& options = publish_run();
          options.map_whole_files.value = whole;
          File_read file;
          file.open(nullptr, path);
          if (whole) file.find_or_make_view(0, 0, 1, false, false);
          char buffer[10];
          file.read_range(95, 10, buffer);
        },
        ExitedWithCode(1),
        "^bund: fatal error: " + path + ": file too short: read only 5 of 10 bytes at 95\n$");
  }
}

TEST(FileViewsDeathTest, WithMapWholeFilesEveryUnalignedRequestSharesOneView) {
  std::string path = patterned_file("whole", 30000);
  // Without the option, a request at 20000 would get a window starting at 16384. The aligned
  // request can share the view because an object at offset 0 needs no shift. Status 3 keeps a
  // failed comparison apart from status 1, which fatal errors use.
  EXPECT_EXIT(
      {
        General_options& options = publish_run();
        options.map_whole_files.value = true;
        File_read file;
        file.open(nullptr, path);
        File_read::View* first = file.find_or_make_view(0, 20000, 10, false, false);
        bool ok = first == file.whole_file_view() && first->size() == 30000 &&
                  file.find_or_make_view(0, 5, 5, false, false) == first &&
                  file.find_or_make_view(0, 29990, 10, true, false) == first &&
                  file.view_count() == 1 && bytes_match(first->bytes_at(20000), 20000, 10);
        exit(ok ? 0 : 3);
      },
      ExitedWithCode(0), "^$");
}

// What unlock keeps depends on the object count, so the two children raise it a different number
// of times. The "files" debug text turns on the messages that the second pattern checks, and its
// .* lets through what the last unlock prints.
TEST(FileReadDeathTest, UnlockingKeepsWhatSeveralObjectsUse) {
  std::string path = patterned_file("unlock", 20000);
  // Two objects: views and descriptor survive the unlock.
  EXPECT_EXIT(
      {
        publish_run();
        File_read file;
        file.open(task_one, path);
        file.increment_object_count();
        file.increment_object_count();
        file.find_or_make_view(0, 10, 10, false, false);
        int descriptor = file.descriptor();
        file.unlock(task_one);
        bool ok = file.is_descriptor_opened() && file.descriptor() == descriptor &&
                  file.view_count() == 1;
        exit(ok ? 0 : 3);
      },
      ExitedWithCode(0), "^$");
  // One object: the descriptor goes back to the cache, an uncached view is
  // dropped, and the next read gets the same descriptor back.
  EXPECT_EXIT(
      {
        publish_run("files");
        File_read file;
        file.open(task_one, path);
        file.increment_object_count();
        file.find_or_make_view(0, 10, 10, false, false);
        int descriptor = file.descriptor();
        file.unlock(task_one);
        bool ok = !file.is_descriptor_opened() && file.view_count() == 0;
        file.lock(task_two);
        char buffer[4];
        file.read_range(8, 4, buffer);
        ok = ok && file.is_descriptor_opened() && file.descriptor() == descriptor &&
             bytes_match(reinterpret_cast<unsigned char*>(buffer), 8, 4);
        file.unlock(task_two);
        fprintf(stderr, "ok=%d\n", ok);
        exit(0);
      },
      ExitedWithCode(0),
      "Unlocking file \"" + path + "\"\nbund: Released descriptor [0-9]+ for \"" + path +
          "\"\nbund: Locking file \"" + path +
          "\"\nbund: Reused existing descriptor [0-9]+ for \"" + path + "\"\n.*ok=1\n$");
}

TEST(FileReadDeathTest, TokenMisuseIsAnInternalError) {
  std::string path = patterned_file("token", 10);
  // Each pattern includes the source position of the check it expects, so moving a check in
  // core/fileread.cc or core/token.h means updating it here. A misuse that goes unnoticed reaches
  // exit(0) and fails the test.
  struct Case {
    int misuse;
    std::string pattern;
  } cases[] = {
      {0, "internal error in lock, at core/fileread.cc:299\n$"},
      {1, "internal error in remove_writer, at core/token.h:132\n$"},
      {2, "internal error in ~File_read, at core/fileread.cc:179\n$"},
      {3, "internal error in release, at core/fileread.cc:264\n$"},
      {4, "internal error in is_locked, at core/fileread.cc:323\n$"},
      {5, "internal error in open, at core/fileread.cc:195\n$"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          publish_run();
          auto* file = new File_read;
          file->open(task_one, path);
          switch (c.misuse) {
            // The open above already locked the file for task_one. That lock is given up first, so
            // the first lock succeeds and the second is the misuse.
            case 0:  // locking a file that is already locked
              file->unlock(task_one);
              file->lock(task_one);
              file->lock(task_one);
              break;
            case 1:  // unlocking with another task
              file->unlock(task_two);
              break;
            case 2:  // destroying a locked file
              delete file;
              break;
            case 3:  // unlocking a released file
              file->unlock(task_one);
              file->unlock(task_one);
              break;
            // No task ever holds this file, so the failure is raised in is_locked, whereas case 3
            // is caught in release.
            case 4: {  // unlocking a file locked by no task
              File_read quiet;
              quiet.open(nullptr, path);
              quiet.lock(nullptr);
              quiet.unlock(nullptr);
              break;
            }
            case 5:  // opening twice
              file->open(task_one, path);
              break;
          }
          exit(0);
        },
        ExitedWithCode(1), c.pattern)
        << c.misuse;
  }
}

}  // namespace
}  // namespace varn
