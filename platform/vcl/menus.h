// Menu items with ticks, a default (bold) item per menu and shared click
// handlers that see the item clicked. An item with children is a sub-menu;
// its OnClick runs when the sub-menu opens, where captions and ticks are set.
#pragma once
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vcl {

class TMenuItem {
 public:
  explicit TMenuItem(const std::string& name, const std::string& caption = {});
  ~TMenuItem();
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;

  std::string Name;
  int Tag = 0;
  std::function<void(TMenuItem* sender)> OnClick;

  std::string Caption() const { return caption_; }
  void SetCaption(const std::string& c);
  bool Checked() const;
  void SetChecked(bool on);
  bool Default() const { return default_; }
  // Makes this item the menu's default (bold) item; the mark leaves its siblings.
  void SetDefault(bool on);
  bool Visible() const;
  void SetVisible(bool on);
  bool Enabled() const;
  void SetEnabled(bool on);
  void SetShortCut(const QKeySequence& k);
  // The picture shown beside the caption; a null image shows none.
  void SetBitmap(const QImage& picture);

  // Appends child (taken over) and returns it; a null child adds a separator.
  TMenuItem* Add(TMenuItem* child);
  TMenuItem* AddSeparator();
  int Count() const { return int(children_.size()); }
  TMenuItem* Item(int i) const { return children_.at(size_t(i)); }
  TMenuItem* Parent() const { return parent_; }
  TMenuItem* Find(const std::string& name);  // this item or a descendant
  void Clear();

  QAction* action() const { return action_; }
  QMenu* menu() const { return menu_; }
  // Runs the click handler as a click by the user would.
  void Click();
  // Runs after the click handler of any item the user chose (from a menu or
  // by its shortcut), when the handler is done; empty for none.
  static std::function<void()>& AfterUserClick();

 private:
  // Items that can do nothing yet are shown disabled when their menu opens.
  void disable_idle_children();

  std::string caption_;
  bool default_ = false;
  bool idle_ = false;  // disabled because it had no click handler
  bool checkable_ = false;
  QAction* action_;
  QMenu* menu_ = nullptr;
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> children_;
};

// The window's menu bar: its top items are the menus.
class TMainMenu {
 public:
  explicit TMainMenu(QMenuBar* bar) : bar_(bar) {}
  ~TMainMenu();
  TMenuItem* Add(TMenuItem* item);
  int Count() const { return int(items_.size()); }
  TMenuItem* Item(int i) const { return items_.at(size_t(i)); }
  TMenuItem* Find(const std::string& name);

 private:
  QMenuBar* bar_;
  std::vector<TMenuItem*> items_;
};

class TPopupMenu : public TMenuItem {
 public:
  explicit TPopupMenu(const std::string& name);
  std::function<void(TPopupMenu*)> OnPopup;
  void Popup(int screen_x, int screen_y);
};

}  // namespace vcl
