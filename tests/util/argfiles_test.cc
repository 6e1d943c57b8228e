/*
 * Checks that an @-file argument is replaced by the words read from the named file. Tests put
 * their input in a temporary directory of their own with write_file; expand then builds a
 * null-terminated argv, runs expand_argument_files on it and copies out the words. Cases that end
 * the process run as death tests, which match the exit status and the message.
 */
#include "util/argfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace varn {
namespace {

class ArgfilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/bund-argfiles-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { system(("rm -rf " + dir_).c_str()); }

  std::string write_file(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return path;
  }

  // Expands ARGS (program name first) and returns the resulting words.
  static std::vector<std::string> expand(std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers lead into the strings of args, a by-value copy that lives until the words are
    // copied out.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    char** vector = argv.data();
    // The expansion may put a new array in vector and a new count in argc; argv itself then no
    // longer describes the result.
    expand_argument_files(&argc, &vector);
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.push_back(vector[i]);
    EXPECT_EQ(vector[argc], nullptr);
    return words;
  }

  std::string dir_;
};

TEST_F(ArgfilesTest, QuotingAndEscapes) {
  struct Case {
    std::string content;
    std::vector<std::string> words;
  } cases[] = {
      {"a 'b c' \"d e\" f\\ g", {"a", "b c", "d e", "f g"}},
      {"  \n\t one\ntwo  ", {"one", "two"}},
      {"'' \"\"", {"", ""}},
      {"x'y z'w", {"xy zw"}},
      {"'it\\'s'", {"it's"}},  // an escape holds inside single quotes too
      {"\"a'b\" 'c\"d'", {"a'b", "c\"d"}},
      {"trailing\\", {"trailing"}},
      {"\\\\", {"\\"}},
      {"'unclosed quote", {"unclosed quote"}},
      {std::string("nul\0hidden", 10), {"nul"}},  // a NUL byte ends the content
      {"one\\\ntwo", {"one\ntwo"}},
  };
  // The words before and after show that the file's words land exactly where the argument stood;
  // each case overwrites the same file.
  for (const Case& c : cases) {
    std::string path = write_file("words", c.content);
    std::vector<std::string> expected = {"prog", "before"};
    expected.insert(expected.end(), c.words.begin(), c.words.end());
    expected.push_back("after");
    EXPECT_EQ(expand({"prog", "before", "@" + path, "after"}), expected) << c.content;
  }
}

TEST_F(ArgfilesTest, BlankFileRemovesTheArgument) {
  // Unquoted blanks yield no word at all, unlike a quoted '' in a file, which yields an empty one.
  std::string path = write_file("blank", " \n\n\t ");
  EXPECT_EQ(expand({"prog", "@" + path, "x"}), (std::vector<std::string>{"prog", "x"}));
  std::string empty = write_file("empty", "");
  EXPECT_EQ(expand({"prog", "@" + empty}), (std::vector<std::string>{"prog"}));
}

TEST_F(ArgfilesTest, MissingFileAndPlainArgumentsStay) {
  std::string missing = "@" + dir_ + "/none";
  EXPECT_EQ(expand({"prog", missing, "a@b", "@"}),
            (std::vector<std::string>{"prog", missing, "a@b", "@"}));
}

TEST_F(ArgfilesTest, NestedFilesExpandInPlace) {
  std::string inner = write_file("inner", "i1 i2");
  std::string outer = write_file("outer", "o1 @" + inner + " o2");
  EXPECT_EQ(expand({"prog", "@" + outer, "z"}),
            (std::vector<std::string>{"prog", "o1", "i1", "i2", "o2", "z"}));
}

TEST_F(ArgfilesTest, ProgramNameIsNeverExpanded) {
  std::string path = write_file("words", "w");
  EXPECT_EQ(expand({"@" + path}), (std::vector<std::string>{"@" + path}));
}

TEST_F(ArgfilesTest, OriginalVectorIsNotModified) {
  std::string path = write_file("words", "w1 w2");
  std::string program = "prog", at = "@" + path;
  char* argv[] = {program.data(), at.data(), nullptr};
  int argc = 2;
  char** vector = argv;
  expand_argument_files(&argc, &vector);
  // One of the two arguments becomes two words, so argc is 2 - 1 + 2 = 3, while the caller's array
  // keeps its old pointer.
  EXPECT_NE(vector, argv);
  EXPECT_EQ(argc, 3);
  EXPECT_EQ(argv[1], at.data());
  EXPECT_EQ(std::string(argv[1]), at);
}

TEST_F(ArgfilesTest, SelfReferenceEndsAtTheBudget) {
  std::string path = dir_ + "/self";
  // The file's only word names the file itself, so each expansion yields another candidate and
  // only the budget stops it.
  write_file("self", "@" + path);
  EXPECT_EXIT(expand({"prog", "@" + path}), ::testing::ExitedWithCode(1),
              "^prog: error: too many @-files encountered\n$");
}

TEST_F(ArgfilesTest, BudgetCountsEveryCandidate) {
  // 1998 missing @-files and one readable one pass; one more candidate ends the run.
  std::vector<std::string> args = {"prog"};
  for (int i = 0; i < 1998; ++i) args.push_back("@" + dir_ + "/missing");
  std::string path = write_file("w", "word");
  args.push_back("@" + path);
  EXPECT_EQ(expand(args).back(), "word");
  // expand took args by value, so the list is still unexpanded; this entry is candidate 1998 + 1 +
  // 1 = 2000.
  args.push_back("@" + dir_ + "/missing");
  EXPECT_EXIT(expand(args), ::testing::ExitedWithCode(1), "too many @-files encountered");
}

TEST_F(ArgfilesTest, DirectoryIsAnError) {
  EXPECT_EXIT(expand({"prog", "@" + dir_}), ::testing::ExitedWithCode(1),
              "^prog: error: @-file refers to a directory\n$");
}

TEST(SkipArgSpaces, StopsAtTheFirstNonSpace) {
  const char* text = " \t\n\v\f\rx ";
  skip_arg_spaces(&text);
  EXPECT_STREQ(text, "x ");
}

}  // namespace
}  // namespace varn
