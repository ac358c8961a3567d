// The format table itself: codes, keys, menu items and extensions are each
// owned once, and every key has its place in the destination menu.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/convert/dest_keys.h"
#include "formats/format.h"
#include "model/file_names.h"

namespace vrlp::test {
namespace {
// The format module's names, kept to this file: the folder's files are
// compiled together in batches.
namespace format_table {

using namespace vrlp::formats;

TEST(FormatTable, CodesKeysAndItemsAreUnique) {
  std::set<int32_t> codes;
  std::set<std::string> keys, items, filter_keys, filter_items;
  for (const FormatDescriptor& f : vrlp::formats::formats()) {
    EXPECT_TRUE(codes.insert(f.code).second) << "code " << f.code;
    for (const DestKey& k : f.destinations) {
      EXPECT_TRUE(keys.insert(k.key).second) << k.key;
      EXPECT_TRUE(items.insert(k.menu_item).second) << k.menu_item;
      EXPECT_TRUE(*k.group == 0 || *k.group_caption != 0) << k.key << ": a submenu needs its caption";
    }
    if (f.filter.item) {
      EXPECT_TRUE(filter_keys.insert(f.filter.key).second) << f.filter.key;
      EXPECT_TRUE(filter_items.insert(f.filter.item).second) << f.filter.item;
    }
    // Every file format can be chosen as a source and shows what it lists.
    if (f.kind == SourceKind::File) {
      EXPECT_NE(f.filter.item, nullptr) << f.name;
      EXPECT_FALSE(f.extensions.empty()) << f.name;
    }
  }
  for (const AudioKind& k : audio_kinds()) {
    EXPECT_TRUE(filter_keys.insert(k.key).second) << k.key;
    EXPECT_TRUE(filter_items.insert(k.item).second) << k.item;
  }
  // The program's own source codes all have their descriptor.
  for (int32_t code = SOURCE_SF2; code <= SOURCE_TYROS; ++code) EXPECT_EQ(codes.count(code), 1u) << code;
  EXPECT_EQ(keys.size(), 42u);
}

TEST(FormatTable, EveryKeyHasItsMenuItem) {
  convert::DestMenus menus;
  for (const DestKey* k : dest_keys()) {
    const convert::MenuItemState* item = menus.find(k->menu_item);
    ASSERT_NE(item, nullptr) << k->key;
    EXPECT_EQ(item->caption, k->caption);
    EXPECT_EQ(item->parent, *k->group ? k->group : "Menu_DestFormat") << k->key;
    if (*k->group) {
      const convert::MenuItemState* group = menus.find(k->group);
      ASSERT_NE(group, nullptr) << k->group;
      EXPECT_EQ(group->caption, k->group_caption);
    }
    EXPECT_EQ(find_dest_item(k->menu_item), k);
  }
}

TEST(FormatTable, EveryFilterExtensionHasOneOwner) {
  // Bank files and loose audio files are listed under different filters; in
  // each an extension names one format.
  std::map<std::string, std::string> bank_owner, audio_owner;
  for (const FormatDescriptor& f : vrlp::formats::formats())
    for (const FileExtension& e : f.extensions) {
      const auto [it, added] = bank_owner.emplace(ascii_lower(e.ext), f.name);
      EXPECT_TRUE(added) << e.ext << " of " << f.name << " is also " << it->second << "'s";
    }
  for (const AudioKind& k : audio_kinds())
    for (const char* e : k.extensions) {
      const auto [it, added] = audio_owner.emplace(ascii_lower(e), k.key);
      EXPECT_TRUE(added) << e << " of " << k.key << " is also " << it->second << "'s";
    }
}

}  // namespace format_table
}  // namespace
}  // namespace vrlp::test
