// A window-free tree of nodes, the content of the preset tree and of the
// sample list. The list logic fills and edits it; the main window mirrors it
// into its tree views. Nodes are named by stable 32-bit ids (never pointers),
// so selection texts and records may keep them; an id is never handed out
// twice by the same tree.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vrlp::lists {

class ListTree {
 public:
  using Node = uint32_t;  // 0: none
  static constexpr Node NONE = 0;

  struct Item {
    Node parent = NONE;
    std::vector<Node> children;
    std::string text;
    int32_t image = 0;
    int32_t selected_image = 0;
    int32_t data = 0;
    bool has_children = false;
    bool expanded = false;
  };

  // Appends a node as the last child of parent (NONE: top level).
  Node add(Node parent, const std::string& text, int32_t image, int32_t selected_image, int32_t data,
           bool has_children);
  void clear();
  // Removes node and its subtree; a selection inside moves to the next sibling,
  // else the previous one, else the parent.
  void remove(Node node);
  void remove_children(Node node);

  bool exists(Node node) const { return items_.count(node) != 0; }
  size_t count() const { return items_.size(); }
  const Item* item(Node node) const;

  Node parent(Node node) const;
  // Children of node in order; NONE gives the top-level nodes.
  const std::vector<Node>& children(Node node) const;
  int level(Node node) const;  // 0 top level; -1 for an unknown node
  int32_t data(Node node) const;
  void set_data(Node node, int32_t data);
  std::string text(Node node) const;
  void set_text(Node node, const std::string& text);
  void set_images(Node node, int32_t image, int32_t selected_image);
  bool expanded(Node node) const;
  void set_expanded(Node node, bool expanded);
  // Expands every node that has children.
  void expand_all();
  Node next_sibling(Node node) const;
  int sibling_index(Node node) const;  // -1 for an unknown node

  // Nodes in display order (depth first, children after their parent).
  std::vector<Node> absolute_order() const;
  int absolute_index(Node node) const;  // -1 when absent
  Node at_absolute(int index) const;    // NONE when out of range

  Node selected() const { return selected_; }
  // Sets the selection without running any handler (NONE clears it).
  void select(Node node) { selected_ = exists(node) ? node : NONE; }

  // Reorders the children of parent; order must hold exactly those children.
  void reorder_children(Node parent, const std::vector<Node>& order);
  // Sorts the children of every node alphabetically by text (stable).
  void sort_alpha();

  // Grows with every change, so a mirror can tell that it is out of date.
  uint64_t revision() const { return revision_; }

 private:
  void collect(Node node, std::vector<Node>& out) const;
  std::unordered_map<Node, Item> items_;
  std::vector<Node> top_;
  Node next_id_ = 1;
  Node selected_ = NONE;
  uint64_t revision_ = 0;
};

}  // namespace vrlp::lists
