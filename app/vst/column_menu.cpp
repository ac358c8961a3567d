#include "app/vst/column_menu.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "plugins/vst_converter.h"

namespace vrlp::app {

namespace {

const char* const kCommand = "vrlp_command";
const char* const kColumn = "column";

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), int(s.size())); }

}  // namespace

void fill_column_menu(QMenu* menu, const std::vector<ColumnMenuItem>& items,
                      const std::function<void(int32_t)>& on_command) {
  // The item being chosen may be running this: old items go later.
  for (QAction* a : menu->actions()) {
    menu->removeAction(a);
    if (a->parent() == menu) a->deleteLater();
  }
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
      a->setCheckable(true);
      a->setChecked(item.checked);
      a->setProperty(kCommand, item.command);
      const int32_t command = item.command;
      QObject::connect(a, &QAction::triggered, menu, [on_command, command] { on_command(command); });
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
        menu->close();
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

bool click_column_menu(QMenu* menu, int32_t command) {
  for (QAction* a : menu->actions()) {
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
