/*
 * Checks HashTable's hash, the order in which keys() and values() report entries, how slot
 * capacity grows, the reuse of freed slots, and the numbered errors it throws. Keys go to buckets
 * by hash modulo the bucket count, and each bucket keeps its keys in the order they were added.
 */
#include "common/HashTable.h"

#include <gtest/gtest.h>

using tessera::HashTable;
using tessera::NumberedError;
using tessera::Variant;

namespace {

// Returns the number of a thrown NumberedError and 0 when nothing is thrown, so a call that should
// fail but does not fails the comparison.
long errorNumber(auto&& f) {
  try {
    f();
  } catch (const NumberedError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace

TEST(HashTable, HashIsXorOfLittleEndianWords) {
  // "ABCDE": words 0x44434241 and 0x00000045.
  EXPECT_EQ(HashTable<>::hash("ABCDE"), 0x44434241u ^ 0x45u);
  EXPECT_EQ(HashTable<>::hash("A"), 0x41u);
}

TEST(HashTable, EnumeratesBucketsAscendingThenChainOrder) {
  HashTable<> t(4);
  // hashes: "A"=65 -> bucket 1, "B"=66 -> 2, "E"=69 -> 1, "D"=68 -> 0
  t.add("A", 1);
  t.add("B", 2);
  t.add("E", 3);
  t.add("D", 4);
  // With 4 buckets, D in bucket 0 comes first, then A and E from bucket 1 in the order added, then
  // B.
  EXPECT_EQ(t.keys(), (std::vector<std::string>{"D", "A", "E", "B"}));
  EXPECT_EQ(t.values()[2], Variant(3));
}

TEST(HashTable, GrowsOnceByStepAfterInitialSlots) {
  HashTable<> t;
  for (int i = 0; i < 2048; ++i) t.add("k" + std::to_string(i), i);
  // The default holds 2048 slots; item 2049 adds one step of 1024, and 3000 items never need a
  // second step.
  EXPECT_EQ(t.slotCapacity(), 2048);
  for (int i = 2048; i < 3000; ++i) t.add("k" + std::to_string(i), i);
  EXPECT_EQ(t.slotCapacity(), 2048 + 1024);
  EXPECT_EQ(t.count(), 3000);
  EXPECT_EQ(t.item("k2999"), Variant(2999));
}

TEST(HashTable, RemovedSlotIsReusedFirst) {
  HashTable<> t;
  t.add("one", 1);
  t.add("two", 2);
  // Remember the slot "one" held, to check its reuse after removal.
  long slot = t.slotOf("one");
  t.remove("one");
  EXPECT_FALSE(t.exists("one"));
  t.add("three", 3);
  EXPECT_EQ(t.slotOf("three"), slot);
  EXPECT_EQ(t.count(), 2);
}

TEST(HashTable, ErrorsAndMissingKeys) {
  HashTable<> t;
  t.add("x", 1);
  // A duplicate add throws 457 and keeps the first value.
  EXPECT_EQ(errorNumber([&] { t.add("x", 2); }), 457);
  EXPECT_EQ(t.item("x"), Variant(1));
  EXPECT_EQ(errorNumber([&] { t.remove("nope"); }), 5);
  EXPECT_EQ(errorNumber([&] { t.item(""); }), 1001);
  // Switching case handling on a table that holds keys throws; after removeAll it is allowed, and
  // keys are then stored upper-cased.
  EXPECT_EQ(errorNumber([&] { t.setIgnoreCase(true); }), 1001);
  EXPECT_TRUE(t.item("missing").isEmpty());
  t.setItem("new", "v");  // write adds a missing key
  EXPECT_EQ(t.item("new"), Variant("v"));
  t.removeAll();
  EXPECT_EQ(t.count(), 0);
  t.setIgnoreCase(true);
  t.add("MiXed", 1);
  EXPECT_TRUE(t.exists("mixed"));
  EXPECT_EQ(t.keys().front(), "MIXED");
}
