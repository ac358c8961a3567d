// A preset tree's ListTree as the editor windows read it.
#pragma once
#include <vector>

#include "app/lists/list_tree.h"
#include "dialogs/editor_host.h"

namespace vrlp::lists {

class PresetNodes final : public dialogs::PresetNodes {
 public:
  explicit PresetNodes(const ListTree& tree) : tree_(tree) {}
  std::vector<Node> children(Node node) const override { return tree_.children(node); }
  int32_t data(Node node) const override { return tree_.data(node); }
  Node selected() const override { return tree_.selected(); }

 private:
  const ListTree& tree_;
};

}  // namespace vrlp::lists
