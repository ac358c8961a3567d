#include "app/vst/column_menu.h"

#include <QAction>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

#include "plugins/vst_converter.h"

namespace vrlp::app {

namespace {

const char* const kCommand = "vrlp_command";
const char* const kColumn = "column";
const char* const kSlice = "vrlp_column_slice";

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

// How many columns of these items stand side by side within the screen.
int columns_that_fit(QMenu* menu, const std::vector<ColumnMenuItem>& items) {
  QToolButton probe;
  probe.setFont(menu->font());
  probe.setAutoRaise(true);
  probe.setToolButtonStyle(Qt::ToolButtonTextOnly);
  int widest = 0;
  const QFontMetrics metrics(menu->font());
  const ColumnMenuItem* wide = nullptr;
  for (const ColumnMenuItem& item : items) {
    const int w = metrics.horizontalAdvance(qs(item.text));
    if (!wide || w > widest) {
      widest = w;
      wide = &item;
    }
  }
  if (wide) probe.setText(qs(wide->text));
  const int column = probe.sizeHint().width() + 2;  // and the spacing
  QScreen* screen = menu->screen() ? menu->screen() : QGuiApplication::primaryScreen();
  const int room = (screen ? screen->availableGeometry().width() : 1024) - 24;  // the menu's frame and margins
  return std::max(1, room / std::max(column, 1));
}

// A chosen item closes its menu and every menu it opened from, as a
// plain menu item does.
void close_menu_chain(QMenu* menu) {
  std::vector<QPointer<QMenu>> chain;
  for (QWidget* w = menu; w; w = w->parentWidget()) {
    auto* m = qobject_cast<QMenu*>(w);
    if (!m) break;
    chain.emplace_back(m);
  }
  for (const QPointer<QMenu>& m : chain)
    if (m) m->close();
}

}  // namespace

void fill_column_menu(QMenu* menu, const std::vector<ColumnMenuItem>& items,
                      const std::function<void(int32_t)>& on_command) {
  // The item being chosen may be running this: old items go later.
  for (QAction* a : menu->actions()) {
    menu->removeAction(a);
    if (a->parent() == menu) a->deleteLater();
  }
  for (QMenu* slice : menu->findChildren<QMenu*>(kSlice, Qt::FindDirectChildrenOnly)) slice->deleteLater();
  append_column_menu(menu, items, on_command);
}

void append_column_menu(QMenu* menu, const std::vector<ColumnMenuItem>& items,
                        const std::function<void(int32_t)>& on_command) {
  bool columns = false;
  for (const ColumnMenuItem& item : items) columns = columns || item.new_column;
  if (!columns) {
    for (const ColumnMenuItem& item : items) {
      if (item.submenu) {
        item.submenu->setTitle(qs(item.text));
        menu->addMenu(item.submenu);
        continue;
      }
      QAction* a = menu->addAction(qs(item.text));
      // Only a ticked item shows its tick's place: no empty boxes.
      a->setCheckable(item.checked);
      a->setChecked(item.checked);
      a->setProperty(kCommand, item.command);
      const int32_t command = item.command;
      QObject::connect(a, &QAction::triggered, menu, [on_command, command] { on_command(command); });
    }
    return;
  }
  // More columns than the screen holds side by side: runs of columns that
  // fit become submenus named by their first and last items.
  std::vector<std::vector<ColumnMenuItem>> column_runs;
  for (const ColumnMenuItem& item : items) {
    if (column_runs.empty() || item.new_column) column_runs.emplace_back();
    column_runs.back().push_back(item);
  }
  const size_t fit = size_t(columns_that_fit(menu, items));
  if (column_runs.size() > fit) {
    for (size_t c = 0; c < column_runs.size(); c += fit) {
      std::vector<ColumnMenuItem> slice;
      for (size_t k = c; k < std::min(c + fit, column_runs.size()); ++k)
        slice.insert(slice.end(), column_runs[k].begin(), column_runs[k].end());
      slice.front().new_column = false;
      auto* sub = new QMenu(qs(slice.front().text + " \u2026 " + slice.back().text), menu);
      sub->setObjectName(kSlice);
      sub->setFont(menu->font());
      append_column_menu(sub, slice, on_command);
      menu->addMenu(sub);
    }
    return;
  }
  auto* action = new QWidgetAction(menu);
  auto* row = new QWidget(menu);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  QVBoxLayout* column = nullptr;
  for (const ColumnMenuItem& item : items) {
    if (!column || item.new_column) {
      auto* box = new QWidget(row);
      box->setObjectName(kColumn);
      column = new QVBoxLayout(box);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(0);
      column->setAlignment(Qt::AlignTop);
      layout->addWidget(box, 0, Qt::AlignTop);
    }
    auto* button = new QToolButton(column->parentWidget());
    button->setText(qs(item.text));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (item.submenu) {
      button->setMenu(item.submenu);
      button->setPopupMode(QToolButton::InstantPopup);
    } else {
      button->setCheckable(true);
      button->setChecked(item.checked);
      button->setProperty(kCommand, item.command);
      const int32_t command = item.command;
      QObject::connect(button, &QToolButton::clicked, menu, [menu, on_command, command] {
        close_menu_chain(menu);
        on_command(command);
      });
    }
    column->addWidget(button);
  }
  action->setDefaultWidget(row);
  menu->addAction(action);
}

std::vector<std::vector<std::string>> column_menu_texts(QMenu* menu) {
  std::vector<std::vector<std::string>> columns;
  for (QAction* a : menu->actions()) {
    if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
      for (QWidget* box : wa->defaultWidget()->findChildren<QWidget*>(kColumn, Qt::FindDirectChildrenOnly)) {
        columns.emplace_back();
        for (QToolButton* b : box->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
          columns.back().push_back(b->text().toStdString());
      }
      continue;
    }
    if (columns.empty()) columns.emplace_back();
    columns.back().push_back(a->text().toStdString());
  }
  return columns;
}

namespace {

// Every command item of the menu and of its submenus, with whether it is ticked.
void walk_items(QMenu* menu, const std::function<void(QObject* item, int32_t command)>& visit,
                std::vector<QMenu*>& seen) {
  if (!menu || std::find(seen.begin(), seen.end(), menu) != seen.end()) return;
  seen.push_back(menu);
  for (QAction* a : menu->actions()) {
    if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
      for (QToolButton* b : wa->defaultWidget()->findChildren<QToolButton*>()) {
        if (b->menu()) walk_items(b->menu(), visit, seen);
        else if (b->property(kCommand).isValid()) visit(b, b->property(kCommand).toInt());
      }
    } else if (a->menu()) {
      walk_items(a->menu(), visit, seen);
    } else if (a->property(kCommand).isValid()) {
      visit(a, a->property(kCommand).toInt());
    }
  }
}

}  // namespace

void check_column_menu(QMenu* menu, const std::function<bool(int32_t)>& checked) {
  std::vector<QMenu*> seen;
  walk_items(
      menu,
      [&](QObject* item, int32_t command) {
        const bool on = checked(command);
        if (auto* a = qobject_cast<QAction*>(item)) {
          a->setCheckable(on);
          a->setChecked(on);
        } else if (auto* b = qobject_cast<QToolButton*>(item)) b->setChecked(on);
      },
      seen);
}

std::vector<int32_t> checked_column_commands(QMenu* menu) {
  std::vector<int32_t> out;
  std::vector<QMenu*> seen;
  walk_items(
      menu,
      [&](QObject* item, int32_t command) {
        const auto* a = qobject_cast<QAction*>(item);
        const auto* b = qobject_cast<QToolButton*>(item);
        if ((a && a->isChecked()) || (b && b->isChecked())) out.push_back(command);
      },
      seen);
  return out;
}

bool click_column_menu(QMenu* menu, int32_t command) {
  for (QAction* a : menu->actions()) {
    if (a->menu() && a->menu()->objectName() == kSlice) {
      if (click_column_menu(a->menu(), command)) return true;
      continue;
    }
    if (auto* wa = qobject_cast<QWidgetAction*>(a)) {
      for (QToolButton* b : wa->defaultWidget()->findChildren<QToolButton*>())
        if (!b->menu() && b->property(kCommand).toInt() == command) {
          b->click();
          return true;
        }
    } else if (!a->menu() && a->property(kCommand).isValid() && a->property(kCommand).toInt() == command) {
      a->trigger();
      return true;
    }
  }
  return false;
}

void fill_plugin_menu(QMenu* menu, const VSTCONVERTER& sampler, const std::function<void(int32_t)>& on_command) {
  const QString group_name = QStringLiteral("vrlp_plugin_group");
  std::vector<QMenu*> old = [&] {
    std::vector<QMenu*> v;
    for (QMenu* m : menu->findChildren<QMenu*>(group_name, Qt::FindDirectChildrenOnly)) v.push_back(m);
    return v;
  }();
  std::vector<QMenu*> groups;
  for (const VSTCONVERTER::MENU_GROUP& g : sampler.menu_groups) {
    auto* sub = new QMenu(qs(g.folder), menu);
    sub->setObjectName(group_name);
    std::vector<ColumnMenuItem> items;
    for (const VSTCONVERTER::MENU_ITEM& i : g.items) items.push_back({i.id, i.text, false, i.new_column, nullptr});
    fill_column_menu(sub, items, on_command);
    groups.push_back(sub);
  }
  std::vector<ColumnMenuItem> items;
  for (const VSTCONVERTER::MENU_ITEM& i : sampler.plugin_menu) {
    QMenu* sub = i.submenu >= 0 && size_t(i.submenu) < groups.size() ? groups[size_t(i.submenu)] : nullptr;
    items.push_back({i.id, i.text, false, i.new_column, sub});
  }
  fill_column_menu(menu, items, on_command);
  for (QMenu* m : old) m->deleteLater();
}

}  // namespace vrlp::app
