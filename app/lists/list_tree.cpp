/*
 * Keeps a tree as a map from id to Item, each item holding its parent and its children's ids in
 * display order, with top_ as the list of roots. NONE stands for the unseen root above them. add
 * and remove keep both directions in step: an id in a child list is also a key of items_, and its
 * parent names the owner of that list. Changes to the nodes raise revision_, and positions are
 * worked out afresh from the child lists when asked for.
 */
#include "app/lists/list_tree.h"

#include <algorithm>
#include <cctype>

namespace vrlp::lists {

namespace {
// Lets children return a reference even for an unknown node.
const std::vector<ListTree::Node> kNoChildren;

bool less_text(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // casts.
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}
}  // namespace

ListTree::Node ListTree::add(Node parent, const std::string& text, int32_t image, int32_t selected_image,
                             int32_t data, bool has_children) {
  // An unknown parent does not fail: the node is added at the top level.
  if (parent != NONE && !exists(parent)) parent = NONE;
  Node id = next_id_++;
  if (next_id_ == NONE) next_id_ = 1;  // after 2^32 - 1 nodes; ids of live nodes are skipped below
  while (id == NONE || exists(id)) id = next_id_++;
  Item& it = items_[id];
  it.parent = parent;
  it.text = text;
  it.image = image;
  it.selected_image = selected_image;
  it.data = data;
  it.has_children = has_children;
  (parent == NONE ? top_ : items_[parent].children).push_back(id);
  ++revision_;
  return id;
}

void ListTree::clear() {
  // next_id_ is not reset, so an id held from before the clear does not at once name a new node.
  items_.clear();
  top_.clear();
  selected_ = NONE;
  ++revision_;
}

void ListTree::remove_children(Node node) {
  auto it = items_.find(node);
  if (it == items_.end()) return;
  // remove erases from the node's own child list, so the loop has to run over a copy.
  const std::vector<Node> kids = it->second.children;
  for (Node c : kids) remove(c);
}

void ListTree::remove(Node node) {
  auto it = items_.find(node);
  if (it == items_.end()) return;
  // A removed selection moves on as a tree view's does: to the next sibling,
  // else the previous one, else the parent.
  bool selection_inside = false;
  // Walks up from the selection, so a selected descendant counts as well as the node itself.
  for (Node s = selected_; s != NONE; s = parent(s))
    if (s == node) selection_inside = true;
  remove_children(node);
  const Node p = it->second.parent;
  std::vector<Node>& siblings = p == NONE ? top_ : items_[p].children;
  auto at = std::find(siblings.begin(), siblings.end(), node);
  // With top nodes A and B, removing a selected B selects A; removing A then leaves NONE, the
  // parent of a top node.
  Node replacement = p;
  if (at != siblings.end()) {
    if (at + 1 != siblings.end()) replacement = *(at + 1);
    else if (at != siblings.begin()) replacement = *(at - 1);
    siblings.erase(at);
  }
  // Overrides any place inside the subtree to which removing the children moved the selection.
  if (selection_inside) selected_ = replacement;
  items_.erase(node);
  ++revision_;
}

const ListTree::Item* ListTree::item(Node node) const {
  auto it = items_.find(node);
  return it == items_.end() ? nullptr : &it->second;
}

ListTree::Node ListTree::parent(Node node) const {
  const Item* it = item(node);
  return it ? it->parent : NONE;
}

// The reference is to the tree's own list, so it must not be held across add or remove.
const std::vector<ListTree::Node>& ListTree::children(Node node) const {
  if (node == NONE) return top_;
  const Item* it = item(node);
  return it ? it->children : kNoChildren;
}

// Top nodes are at level 0, and an unknown node gives -1.
int ListTree::level(Node node) const {
  if (!exists(node)) return -1;
  int l = 0;
  for (Node p = parent(node); p != NONE; p = parent(p)) ++l;
  return l;
}

int32_t ListTree::data(Node node) const {
  const Item* it = item(node);
  // An unknown node reads as 0, the same as a stored 0; use item to tell them apart.
  return it ? it->data : 0;
}

void ListTree::set_data(Node node, int32_t data) {
  auto it = items_.find(node);
  if (it == items_.end()) return;
  it->second.data = data;
  ++revision_;
}

std::string ListTree::text(Node node) const {
  const Item* it = item(node);
  return it ? it->text : std::string();
}

void ListTree::set_text(Node node, const std::string& text) {
  auto it = items_.find(node);
  if (it == items_.end()) return;
  it->second.text = text;
  ++revision_;
}

void ListTree::set_images(Node node, int32_t image, int32_t selected_image) {
  auto it = items_.find(node);
  if (it == items_.end()) return;
  it->second.image = image;
  it->second.selected_image = selected_image;
  ++revision_;
}

bool ListTree::expanded(Node node) const {
  const Item* it = item(node);
  return it && it->expanded;
}

void ListTree::set_expanded(Node node, bool expanded) {
  auto it = items_.find(node);
  if (it == items_.end()) return;
  it->second.expanded = expanded;
  ++revision_;
}

void ListTree::expand_all() {
  // has_children counts too, so a node marked as having children is expanded before any are added.
  // Leaves keep their state.
  for (auto& [id, it] : items_)
    if (it.has_children || !it.children.empty()) it.expanded = true;
  ++revision_;
}

ListTree::Node ListTree::next_sibling(Node node) const {
  if (!exists(node)) return NONE;
  const std::vector<Node>& s = children(parent(node));
  auto at = std::find(s.begin(), s.end(), node);
  return at == s.end() || at + 1 == s.end() ? NONE : *(at + 1);
}

int ListTree::sibling_index(Node node) const {
  if (!exists(node)) return -1;
  const std::vector<Node>& s = children(parent(node));
  auto at = std::find(s.begin(), s.end(), node);
  return at == s.end() ? -1 : int(at - s.begin());
}

// Lists a node before its children: A with a1 and a2, then B, gives A, a1, a2, B. The recursion
// goes as deep as the tree.
void ListTree::collect(Node node, std::vector<Node>& out) const {
  for (Node c : children(node)) {
    out.push_back(c);
    collect(c, out);
  }
}

std::vector<ListTree::Node> ListTree::absolute_order() const {
  std::vector<Node> out;
  out.reserve(items_.size());
  collect(NONE, out);
  return out;
}

// The full order is built on each call, as in at_absolute; a loop over many nodes should take
// absolute_order once.
int ListTree::absolute_index(Node node) const {
  if (!exists(node)) return -1;
  const std::vector<Node> all = absolute_order();
  auto at = std::find(all.begin(), all.end(), node);
  return at == all.end() ? -1 : int(at - all.begin());
}

ListTree::Node ListTree::at_absolute(int index) const {
  if (index < 0) return NONE;
  const std::vector<Node> all = absolute_order();
  return size_t(index) < all.size() ? all[size_t(index)] : NONE;
}

void ListTree::reorder_children(Node parent, const std::vector<Node>& order) {
  std::vector<Node>& kids = parent == NONE ? top_ : items_[parent].children;
  // Sorted copies are compared, so order is accepted only if it holds exactly the present
  // children. A missing, foreign or repeated id leaves the list unchanged.
  std::vector<Node> a = kids, b = order;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a != b) return;
  kids = order;
  ++revision_;
}

// Sorts every level, ignoring case. The sort is stable, so equal texts keep their order: "b", "A",
// "a" becomes "A", "a", "b".
void ListTree::sort_alpha() {
  auto by_text = [this](Node x, Node y) { return less_text(items_.at(x).text, items_.at(y).text); };
  std::stable_sort(top_.begin(), top_.end(), by_text);
  for (auto& [id, it] : items_) std::stable_sort(it.children.begin(), it.children.end(), by_text);
  ++revision_;
}

}  // namespace vrlp::lists
