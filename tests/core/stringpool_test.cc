// The string pool: keys, offsets with and without tail sharing, storage of
// copied strings, the hash, and the misuse checks.
#include "core/stringpool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/parameters.h"
#include "options/options.h"

namespace varn {
namespace {

using ::testing::ExitedWithCode;

Stringpool::Key add(Stringpool* pool, const std::string& s, bool copy = true) {
  Stringpool::Key key = 0;
  pool->add_with_length(s.c_str(), s.size(), copy, &key);
  return key;
}

// The table as write_to_buffer fills it; written in pieces, through
// buffers of several sizes, it must be the same bytes, else the result says
// so.
std::string table(Stringpool* pool) {
  pool->assign_string_offsets();
  std::string bytes(pool->get_strtab_size(), '?');
  pool->write_to_buffer(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  for (size_t size : {1, 3, 4096}) {
    std::string pieces;
    std::vector<unsigned char> buffer(size);
    bool written = pool->write_in_pieces(
        buffer.data(), size, [&pieces, size](const unsigned char* data, size_t length) {
          if (length == 0 || length > size) return false;
          pieces.append(reinterpret_cast<const char*>(data), length);
          return true;
        });
    if (!written || pieces != bytes)
      return "written in pieces of " + std::to_string(size) + ": " + pieces;
  }
  return bytes;
}

TEST(Stringpool, OffsetsInOrderOfAdding) {
  Stringpool pool;
  Stringpool::Key e = add(&pool, "");
  Stringpool::Key a = add(&pool, "a");
  Stringpool::Key ba = add(&pool, "ba");
  EXPECT_EQ(e, 1u);
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(ba, 3u);
  // Offsets are known as soon as a string is added.
  EXPECT_EQ(pool.get_offset_from_key(e), 0u);
  EXPECT_EQ(pool.get_offset_from_key(a), 1u);
  EXPECT_EQ(pool.get_offset_from_key(ba), 3u);
  EXPECT_EQ(table(&pool), std::string("\0a\0ba\0", 6));
  EXPECT_EQ(pool.get_offset_with_length("ba"), 3u);
  EXPECT_EQ(pool.get_offset_with_length(""), 0u);
}

TEST(Stringpool, TheSameStringTwiceHasOneKeyAndOneCopy) {
  Stringpool pool;
  Stringpool::Key k1 = 0, k2 = 0;
  std::string s = "hello";
  const char* p1 = pool.add_with_length(s.c_str(), 5, true, &k1);
  EXPECT_NE(p1, s.c_str());
  EXPECT_STREQ(p1, "hello");
  uint64_t next = pool.next_offset();
  std::string again = "hello";
  const char* p2 = pool.add_with_length(again.c_str(), 5, true, &k2);
  EXPECT_EQ(k1, k2);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(pool.next_offset(), next);  // no offset recorded for the second add
  EXPECT_EQ(pool.count(), 1u);

  // Without copying the pool keeps the first pointer it was given.
  static const char name[] = ".text";
  Stringpool::Key k3 = 0;
  EXPECT_EQ(pool.add_with_length(name, 5, false, &k3), name);
  std::string other = ".text";
  Stringpool::Key k4 = 0;
  EXPECT_EQ(pool.add_with_length(other.c_str(), 5, false, &k4), name);
  EXPECT_EQ(k3, k4);

  Stringpool::Key found = 0;
  EXPECT_EQ(pool.lookup_string("hello", &found), p1);
  EXPECT_EQ(found, k1);
  EXPECT_EQ(pool.lookup_string("hell", &found), nullptr);
}

TEST(Stringpool, NoZeroNull) {
  Stringpool pool;
  pool.set_no_zero_null();
  Stringpool::Key x = add(&pool, "x");
  Stringpool::Key e = add(&pool, "");
  Stringpool::Key y = add(&pool, "yz");
  EXPECT_EQ(pool.get_offset_from_key(x), 0u);
  EXPECT_EQ(pool.get_offset_from_key(e), 2u);  // the empty string takes a byte
  EXPECT_EQ(pool.get_offset_from_key(y), 3u);
  EXPECT_EQ(table(&pool), std::string("x\0\0yz\0", 6));
}

TEST(Stringpool, LongStringsGetABlockOfTheirOwn) {
  Stringpool pool;
  Stringpool::Key key;
  const char* a = pool.add_with_length("a", 1, true, &key);
  std::string big(2000, 'q');
  const char* b = pool.add_with_length(big.c_str(), big.size(), true, &key);
  EXPECT_EQ(std::string(b), big);
  // Short strings keep going into the current block, right after "a".
  const char* c = pool.add_with_length("c", 1, true, &key);
  EXPECT_EQ(c, a + 2);
  // A string that does not fit in the room left starts a new block.
  std::string filler(997, 'f');
  const char* d = pool.add_with_length(filler.c_str(), filler.size(), true, &key);
  EXPECT_NE(d, c + 2);
  EXPECT_EQ(table(&pool).size(), 1u + 2 + 2001 + 2 + 998);
}

TEST(Stringpool, HashIsTheByteAtATimeDjbHash) {
  std::vector<unsigned char> bytes;
  srand(7);
  for (int i = 0; i < 64; ++i) bytes.push_back(static_cast<unsigned char>(rand()));
  bytes[3] = 0xff;
  bytes[10] = 0x80;
  for (size_t length = 0; length <= bytes.size(); ++length) {
    uint32_t h = 5381;
    for (size_t i = 0; i < length; ++i) h = h * 33 + bytes[i];
    EXPECT_EQ(Stringpool::string_hash(reinterpret_cast<const char*>(bytes.data()), length), h)
        << length;
  }
}

// The one-pass length and hash of a string ending in NUL: every place of
// the NUL within and across eight-byte steps, and a string that runs to the
// end of its bytes.
TEST(Stringpool, HashToTheNulIsTheHashOfTheString) {
  std::vector<char> bytes(80);
  srand(11);
  for (char& b : bytes) b = static_cast<char>(rand() % 255 + 1);
  bytes[5] = static_cast<char>(0xff);
  for (size_t length = 0; length < 70; ++length) {
    for (size_t room : {length + 1, length + 8, bytes.size()}) {
      std::vector<char> copy = bytes;
      copy[length] = '\0';
      // A second NUL later must not count.
      if (length + 3 < copy.size()) copy[length + 3] = '\0';
      size_t found = 0;
      uint32_t hash = Stringpool::string_hash_to_nul(copy.data(), copy.data() + room, &found);
      EXPECT_EQ(found, length) << length << " " << room;
      EXPECT_EQ(hash, Stringpool::string_hash(copy.data(), length)) << length << " " << room;
    }
    size_t found = 0;
    uint32_t hash = Stringpool::string_hash_to_nul(bytes.data(), bytes.data() + length, &found);
    EXPECT_EQ(found, length);
    EXPECT_EQ(hash, Stringpool::string_hash(bytes.data(), length));
  }
}

TEST(Stringpool, ManyStrings) {
  Stringpool pool;
  pool.set_no_zero_null();
  std::vector<std::string> strings;
  for (int i = 0; i < 100000; ++i) strings.push_back("string number " + std::to_string(i));
  uint64_t expected = 0;
  for (size_t i = 0; i < strings.size(); ++i) {
    Stringpool::Key key = add(&pool, strings[i]);
    ASSERT_EQ(key, i + 1);
    ASSERT_EQ(pool.get_offset_from_key(key), expected);
    expected += strings[i].size() + 1;
  }
  for (size_t i = 0; i < strings.size(); i += 997) ASSERT_EQ(add(&pool, strings[i]), i + 1);
  // Adding for the offset gives the offset of the key, for a new string and
  // for one the pool has.
  for (const std::string& s : {strings[4242], std::string("one more string")}) {
    Stringpool::Key key = 0;
    uint32_t offset = pool.add_copy_for_offset(s.c_str(), s.size(),
                                               Stringpool::string_hash(s.c_str(), s.size()), &key);
    EXPECT_EQ(offset, pool.get_offset_from_key(key)) << s;
  }
  expected += std::string("one more string").size() + 1;
  std::string t = table(&pool);
  ASSERT_EQ(t.size(), expected);
  EXPECT_EQ(pool.get_offset_with_length("string number 54321"), t.find("string number 54321"));
}

// Tail sharing needs the option record's optimisation level, so it runs in a
// child that publishes one.
void publish_optimize() {
  static General_options options;
  options.optimize.value = 2;
  Run_context::set_options(&options);
}

TEST(StringpoolDeathTest, TailSharingWithOptimize) {
  EXPECT_EXIT(
      {
        publish_optimize();
        Stringpool pool;
        Stringpool::Key e = add(&pool, "");
        Stringpool::Key a = add(&pool, "a");
        Stringpool::Key ba = add(&pool, "ba");
        Stringpool::Key xyz = add(&pool, "xyz");
        Stringpool::Key yz = add(&pool, "yz");
        std::string t = table(&pool);
        bool ok = pool.get_offset_from_key(e) == 0 && t == std::string("\0xyz\0ba\0", 8) &&
                  pool.get_offset_from_key(xyz) == 1 && pool.get_offset_from_key(yz) == 2 &&
                  pool.get_offset_from_key(ba) == 5 && pool.get_offset_from_key(a) == 6;
        exit(ok ? 0 : 3);
      },
      ExitedWithCode(0), "");
  // The example with the empty string, a and ba alone.
  EXPECT_EXIT(
      {
        publish_optimize();
        Stringpool pool;
        Stringpool::Key e = add(&pool, "");
        Stringpool::Key a = add(&pool, "a");
        Stringpool::Key ba = add(&pool, "ba");
        std::string t = table(&pool);
        exit(t == std::string("\0ba\0", 4) && pool.get_offset_from_key(e) == 0 &&
                     pool.get_offset_from_key(a) == 2 && pool.get_offset_from_key(ba) == 1
                 ? 0
                 : 3);
      },
      ExitedWithCode(0), "");
}

TEST(StringpoolDeathTest, MisuseIsAnInternalError) {
  struct Case {
    const char* message;
    std::function<void()> misuse;
  } cases[] = {
      {"get_offset_with_length, at core/stringpool.cc:467",
       [] {
         Stringpool pool;
         add(&pool, "a");
         pool.assign_string_offsets();
         pool.get_offset_with_length("b");
       }},
      {"get_offset_with_length, at core/stringpool.cc:462",
       [] {
         Stringpool pool;
         add(&pool, "a");
         pool.get_offset_with_length("a");
       }},
      {"add_string, at core/stringpool.cc:154",
       [] {
         Stringpool pool;
         add(&pool, "a");
         pool.assign_string_offsets();
         add(&pool, "b");
       }},
      {"set_no_zero_null, at core/stringpool.h:203",
       [] {
         Stringpool pool;
         add(&pool, "a");
         pool.set_no_zero_null();
       }},
      {"get_strtab_size, at core/stringpool.h:273",
       [] {
         Stringpool pool;
         pool.get_strtab_size();
       }},
      {"get_offset_from_key, at core/stringpool.h:264",
       [] {
         Stringpool pool;
         Stringpool::Key key = add(&pool, "a");
         pool.get_offset_from_key(key + 1);
       }},
      {"write_to_buffer, at core/stringpool.cc:479",
       [] {
         Stringpool pool;
         add(&pool, "abc");
         pool.assign_string_offsets();
         unsigned char buffer[4];
         pool.write_to_buffer(buffer, sizeof buffer);
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          invocation_name = "bund";
          c.misuse();
          exit(0);
        },
        ExitedWithCode(1), std::string("^bund: internal error in ") + c.message + "\n$")
        << c.message;
  }
}

}  // namespace
}  // namespace varn
