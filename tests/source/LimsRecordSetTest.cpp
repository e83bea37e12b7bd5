// The compact record store of a LIMS load: every value comes back as it
// went in, over block boundaries, with interned and repeated values shared
// and texts of every length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/LimsRecordSet.h"

using namespace tessera;

namespace {

Variant back(const LimsRecordSet& set, std::uint32_t id) {
  Variant v;
  LimsRecordSet::toVariant(set.value(id), v);
  return v;
}

LimsRecordSet::In in(const Variant& v, std::string& keep) {
  switch (v.type()) {
    case Variant::Type::Number:
      return {v.type(), v.number(), {}};
    case Variant::Type::DateTime:
      return {v.type(), v.date(), {}};
    case Variant::Type::Text:
      keep = v.text();
      return {v.type(), 0, keep};
    case Variant::Type::Bytes:
      keep.assign(v.bytes().begin(), v.bytes().end());
      return {v.type(), 0, keep};
    default:
      return {v.type(), 0, {}};
  }
}

}  // namespace

TEST(LimsRecordSetTest, ValuesOfEveryTypeAndLength) {
  const std::vector<Variant> values = {
      Variant(),
      Variant::null(),
      Variant(0.0),
      Variant(-12.5),
      Variant::dateTime(46027.25),
      Variant(""),
      Variant("<0.05"),
      Variant(std::string(20000, 'x') + "END"),  // a block of its own
      Variant("Tr\xC3\xBC"
              "be"),
      Variant(Bytes{0, 1, 2, 255}),
  };
  LimsRecordSet set;
  std::vector<std::uint32_t> ids;
  std::string keep;
  for (const Variant& v : values) ids.push_back(set.addValue(in(v, keep)));
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(back(set, ids[i]), values[i]) << i;
  // Interned: the same value, the same index, whatever came between.
  const auto a = set.internValue(in(Variant("ROUTINE"), keep));
  const auto b = set.internValue(in(Variant::null(), keep));
  const auto c = set.internValue(in(Variant("GRAB"), keep));
  EXPECT_EQ(set.internValue(in(Variant("ROUTINE"), keep)), a);
  EXPECT_EQ(set.internValue(in(Variant::null(), keep)), b);
  EXPECT_EQ(set.internValue(in(Variant("GRAB"), keep)), c);
  EXPECT_NE(a, c);
  EXPECT_NE(set.internValue(in(Variant(""), keep)), b) << "empty text is not Null";
  // Repeated: only the previous value is shared.
  const auto s1 = set.repeatedValue(in(Variant("S-1"), keep));
  EXPECT_EQ(set.repeatedValue(in(Variant("S-1"), keep)), s1);
  const auto s2 = set.repeatedValue(in(Variant("S-2"), keep));
  EXPECT_NE(s2, s1);
  EXPECT_NE(set.repeatedValue(in(Variant("S-1"), keep)), s1);
  EXPECT_EQ(back(set, s2), Variant("S-2"));
}

// More records, values and text than the first blocks hold: what was
// stored first is still there, unchanged, after the blocks have grown.
TEST(LimsRecordSetTest, LargeLoadKeepsEveryRecord) {
  constexpr std::uint32_t kCount = 300000;  // beyond the first 2 MiB of records and values
  LimsRecordSet set;
  std::string keep;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    const std::string loc = "LOC-" + std::to_string(i % 700);
    const std::string test = "T" + std::to_string(i % 37);
    const auto location = set.textId(loc);
    const auto t = set.textId(test);
    const auto result = set.addValue(in(Variant("r" + std::to_string(i) + "-" + loc), keep));
    const auto ud2 = set.repeatedValue(in(Variant(static_cast<double>(i / 10)), keep));
    set.addRecord() = {static_cast<double>(i), location, t, 0, ud2, result, 0};
  }
  ASSERT_EQ(set.size(), kCount);
  for (std::uint32_t i = 0; i < kCount; i += 7) {
    const auto& r = set.record(i);
    const std::string loc = "LOC-" + std::to_string(i % 700);
    EXPECT_EQ(r.collected, static_cast<double>(i));
    EXPECT_EQ(set.text(r.location), loc);
    EXPECT_EQ(set.text(r.test), "T" + std::to_string(i % 37));
    EXPECT_EQ(back(set, r.result), Variant("r" + std::to_string(i) + "-" + loc));
    EXPECT_EQ(back(set, r.ud2), Variant(static_cast<double>(i / 10)));
    EXPECT_EQ(set.ainfo(r), nullptr);
  }
  // Locations and tests are held once each.
  EXPECT_EQ(set.textId("LOC-699"), set.record(699).location);
  EXPECT_EQ(set.textId("T36"), set.record(36).test);
}
