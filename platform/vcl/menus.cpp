#include "platform/vcl/menus.h"

#include "platform/vcl/graphics.h"

#include <QIcon>
#include <QPixmap>

namespace vcl {

TMenuItem::TMenuItem(const std::string& name, const std::string& caption) : Name(name), caption_(caption) {
  action_ = new QAction(qs(caption), nullptr);
  action_->setObjectName(qs(name));
  // A click never changes the tick by itself (the handler decides), so the
  // toggle the menu made on its own is taken back first.
  QObject::connect(action_, &QAction::triggered, [this] {
    action_->setChecked(checkable_);
    if (OnClick) OnClick(this);
    // The handler may have removed this item: nothing of it is used now.
    if (const std::function<void()> after = AfterUserClick()) after();
  });
}

TMenuItem::~TMenuItem() {
  for (auto* c : children_) delete c;
  delete menu_;
  delete action_;
}

void TMenuItem::SetCaption(const std::string& c) {
  caption_ = c;
  action_->setText(qs(c));
  if (menu_) menu_->setTitle(qs(c));
}

bool TMenuItem::Checked() const { return action_->isChecked(); }

// Only a ticked item is checkable: an item without a tick shows no empty
// box, whether it was never ticked or lost its tick to another.
void TMenuItem::SetChecked(bool on) {
  checkable_ = on;
  action_->setCheckable(on);
  action_->setChecked(on);
}

void TMenuItem::SetDefault(bool on) {
  if (on && parent_)
    for (auto* s : parent_->children_)
      if (s && s != this && s->default_) s->SetDefault(false);
  default_ = on;
  QFont f = action_->font();
  f.setBold(on);
  action_->setFont(f);
}

bool TMenuItem::Visible() const { return action_->isVisible(); }
void TMenuItem::SetVisible(bool on) { action_->setVisible(on); }
bool TMenuItem::Enabled() const { return action_->isEnabled(); }
void TMenuItem::SetEnabled(bool on) { action_->setEnabled(on); }
void TMenuItem::SetBitmap(const QImage& picture) {
  action_->setIcon(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
}

void TMenuItem::SetShortCut(const QKeySequence& k) {
  action_->setShortcut(k);
  action_->setShortcutContext(Qt::ApplicationShortcut);
}

TMenuItem* TMenuItem::Add(TMenuItem* child) {
  if (!menu_) {
    menu_ = new QMenu(qs(caption_));
    menu_->setObjectName(qs(Name));
    action_->setMenu(menu_);
    QObject::connect(menu_, &QMenu::aboutToShow, [this] {
      if (OnClick) OnClick(this);
      disable_idle_children();
    });
  }
  if (!child) {
    menu_->addSeparator();
    return nullptr;
  }
  child->parent_ = this;
  children_.push_back(child);
  menu_->addAction(child->action_);
  return child;
}

TMenuItem* TMenuItem::AddSeparator() { return Add(nullptr); }

// An item without a click handler and without a sub-menu would be enabled
// and silent; it is shown disabled until a handler is given to it.
void TMenuItem::disable_idle_children() {
  for (TMenuItem* c : children_) {
    const bool idle = !c->OnClick && !c->menu_;
    if (idle && !c->idle_) {
      c->idle_ = true;
      c->action_->setEnabled(false);
    } else if (!idle && c->idle_) {
      c->idle_ = false;
      c->action_->setEnabled(true);
    }
  }
}

TMenuItem* TMenuItem::Find(const std::string& name) {
  if (Name == name) return this;
  for (auto* c : children_)
    if (auto* f = c->Find(name)) return f;
  return nullptr;
}

void TMenuItem::Clear() {
  for (auto* c : children_) delete c;
  children_.clear();
  if (menu_) menu_->clear();
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

std::function<void()>& TMenuItem::AfterUserClick() {
  static std::function<void()> after;
  return after;
}

TMainMenu::~TMainMenu() {
  for (auto* i : items_) delete i;
}

TMenuItem* TMainMenu::Add(TMenuItem* item) {
  if (!item->menu()) {
    // A top item with no children yet still opens a (possibly empty) menu.
    item->Add(new TMenuItem(item->Name + "_placeholder"));
    item->Clear();
  }
  items_.push_back(item);
  bar_->addMenu(item->menu());
  return item;
}

TMenuItem* TMainMenu::Find(const std::string& name) {
  for (auto* i : items_)
    if (auto* f = i->Find(name)) return f;
  return nullptr;
}

TPopupMenu::TPopupMenu(const std::string& name) : TMenuItem(name) {
  Add(new TMenuItem(name + "_placeholder"));
  Clear();
}

void TPopupMenu::Popup(int screen_x, int screen_y) {
  if (OnPopup) OnPopup(this);
  menu()->popup(QPoint(screen_x, screen_y));
}

}  // namespace vcl
