#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QListWidget>
#include <QToolTip>
#include <QKeyEvent>
#include <QMenuBar>
#include <QStyle>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <sys/inotify.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileSystemModel>
#include <QListView>
#include <filesystem>

#include "app/form_shells.h"
#include "app/settings_store.h"
#include "app/main_window/main_window.h"
#include "app/about_box.h"
#include "app/progress_windows.h"
#include "app/resources.h"
#include "app/window_services.h"
#include "model/bank_model.h"
#include "platform/reporter.h"
#include "platform/version.h"
#include "tests/support/fakes.h"
#include "tests/support/test_child.h"
#include "tests/support/window_app.h"

namespace {

using vrlp::test::app;

TEST(ProgressWindow, CancelAndCloseWhileRunningThenEscWhenFinished) {
  app();
  TForm4 form;
  form.StartJob("Convert to...");
  EXPECT_TRUE(form.isVisible());
  form.Button1->click();  // Cancel while running: flag only
  EXPECT_TRUE(form.cancelled());
  EXPECT_TRUE(form.isVisible());
  form.FCancel = 0;
  EXPECT_FALSE(form.close());  // the close box is refused and acts as Cancel
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.FCancel, 1);
  // Escape while running stops the job as Cancel does, given to the window
  // or to its status list; the window stays.
  for (QWidget* to : std::initializer_list<QWidget*>{&form, form.ListBoxStatus}) {
    form.FCancel = 0;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    QApplication::sendEvent(to, &esc);
    EXPECT_EQ(form.FCancel, 1) << to->objectName().toStdString();
    EXPECT_TRUE(form.isVisible());
  }
  char esc = 27;
  form.add_status("one");
  form.add_status("two");
  EXPECT_EQ(form.status_count(), 2u);
  form.set_finished(true);
  EXPECT_EQ(form.ListBoxStatus->ItemIndex(), 1);
  EXPECT_EQ(form.Button1->Caption(), "OK");
  EXPECT_EQ(form.FBankProgress, 0) << "cancelled: the bars stay where the job stopped";
  EXPECT_EQ(form.FSampleProgress, 0) << "cancelled: the bars stay where the job stopped";
  form.EscapeKey(esc);
  EXPECT_FALSE(form.isVisible());

  // A job run to its end whose last item left the sample bar at 0 ends full.
  form.StartJob("Convert to...");
  form.set_sample_progress(0);
  form.set_finished(true);
  EXPECT_EQ(form.FSampleProgress, 1000);
  EXPECT_EQ(form.FBankProgress, 1000);
  form.EscapeKey(esc);
}

// Paint events of one widget, counted.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A job that reports a status line and the bars for every item, and lets the
// window handle its messages after each, as the writers do: the list and the
// bars are repainted at most every 50 ms, never once per item, and every
// line is there, the last one current, when the job ends.
TEST(ProgressWindow, AJobReportingEveryItemRepaintsAtMostEvery50Ms) {
  app();
  TForm4 form;
  form.StartJob("Convert to...");
  app().processEvents();
  PaintCounter list, bar;
  form.ListBoxStatus->viewport()->installEventFilter(&list);
  form.PaintBox2->installEventFilter(&bar);
  QElapsedTimer clock;
  clock.start();
  const int items = 2000;
  for (int i = 0; i < items; ++i) {
    form.add_status("Sample " + std::to_string(i));
    form.set_sample_progress(i * 1000 / items);
    app().processEvents();
  }
  const int most = int(clock.elapsed() / TForm4::kShowEveryMs) + 2;
  EXPECT_LE(list.paints, most);
  EXPECT_LE(bar.paints, most);
  EXPECT_EQ(form.status_count(), size_t(items));
  form.set_finished(true);
  app().processEvents();
  ASSERT_EQ(form.ListBoxStatus->Count(), items);
  EXPECT_EQ(form.ListBoxStatus->Item(0), "Sample 0");
  EXPECT_EQ(form.ListBoxStatus->Item(items - 1), "Sample " + std::to_string(items - 1));
  EXPECT_EQ(form.ListBoxStatus->ItemIndex(), items - 1);
  EXPECT_GE(list.paints, 1);

  // Lines that come while the job pauses appear when the 50 ms are over.
  form.StartJob("Convert to...");
  form.add_status("first");
  form.add_status("second");
  QElapsedTimer wait;
  wait.start();
  while (form.ListBoxStatus->Count() < 2 && wait.elapsed() < 2000) app().processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_EQ(form.ListBoxStatus->Count(), 2);
  EXPECT_EQ(form.ListBoxStatus->ItemIndex(), 1);
  form.set_finished(true);
  char esc = 27;
  form.EscapeKey(esc);
}

// A status line wider than the list is cut there; resting the pointer on it
// shows the whole line, and on a line shown whole nothing more. The lines
// are made a little narrower and a little wider than the list, and far wider.
TEST(ProgressWindow, AStatusLineWiderThanTheListShowsWholeInItsTip) {
  app();
  TForm4 form;
  form.StartJob("Convert to...");
  form.resize(400, 400);
  app().processEvents();
  QListWidget* list = form.ListBoxStatus;
  const int width = list->viewport()->width();
  ASSERT_GT(width, 200);
  // The line of the sample's name padded with digits to about the width asked.
  auto line_of = [&](int wanted) {
    std::string line = "===> WARNING: sample 'GP_soft_A0' could not be read: ";
    for (int d = 0; list->fontMetrics().horizontalAdvance(QString::fromStdString(line)) < wanted; ++d)
      line += char('0' + d % 10);
    return line;
  };
  const struct {
    const char* what;
    std::string line;
    bool tip;
  } rows[] = {
      {"short", "Sample 1", false},
      {"a little narrower than the list", line_of(width - 30), false},
      {"a little wider than the list", line_of(width + 12), true},
      {"three times the list", line_of(3 * width), true},
  };
  for (const auto& r : rows) form.add_status(r.line);
  // The list sizes its rows by its last line.
  form.add_status("Sample 2");
  form.set_finished(true);
  app().processEvents();
  ASSERT_EQ(list->count(), 5);
  auto tip_at = [&](int row) {
    const QRect r = list->visualItemRect(list->item(row));
    const QPoint at(std::min(r.center().x(), list->viewport()->width() / 2), r.center().y());
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  };
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(rows[row].what);
    const int advance = list->fontMetrics().horizontalAdvance(QString::fromStdString(rows[row].line));
    ASSERT_EQ(advance > width, rows[row].tip) << advance << " on a list of " << width;
    EXPECT_EQ(tip_at(row), rows[row].tip ? rows[row].line : std::string());
  }
  QToolTip::hideText();
  char esc = 27;
  form.EscapeKey(esc);
}

TEST(ProgressWindow, BarPainting) {
  app();
  for (int v : {0, 420, 1000}) {
    QImage img(100, 20, QImage::Format_RGB32);
    vcl::TCanvas canvas(&img);
    paint_progress_bar(canvas, 100, 20, v, true, 0);
    const int fill = std::max((100 - 2) * v / 1000, 2);
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0x000000u);                 // black frame
    EXPECT_EQ(img.pixel(1, 10) & 0xFFFFFF, 0xFFFFFFu);                // white inner frame
    if (fill > 2) {
      EXPECT_NE(img.pixel(fill - 1, 3) & 0xFFFFFF, 0xFFFFFFu) << v;  // filled part
    }
    if (fill < 97) {
      EXPECT_EQ(img.pixel(97, 3) & 0xFFFFFF, 0xFFFFFFu);  // rest white
    }
  }
}

TEST(MessageBox, ClosingBeforeAnAnswerIsRefused) {
  app();
  TForm_MsgBox box;
  box.Show();
  box.FormShow();
  EXPECT_FALSE(box.close());
  box.ButtonClick(box.Button4);
  EXPECT_EQ(box.FResult, 4);
  EXPECT_FALSE(box.isVisible());
}

TEST(MainWindow, OpensInEnglishAndSwitchesToPolish) {
  app();
  vrlp::test::TempDir dir;
  vrlp::set_data_folder_override(dir.path());
  create_forms();
  Form1->resize(1100, 700);
  Form1->Show();
  app().processEvents();
  EXPECT_EQ(std::string(Form1->caption).rfind("Vorlamp ", 0), 0u);
  EXPECT_EQ(Form1->Caption(), Form1->caption);
  EXPECT_EQ(Form1->Menu("Menu_File")->Caption(), "&File");
  EXPECT_EQ(Form1->Menu("Menu_DestFormat")->Caption(), "&Destination Format");
  EXPECT_EQ(Form1->Label3->Caption(), " Files");
  EXPECT_EQ(Form1->FDestFormat, "sfzet_wave");
  EXPECT_TRUE(Form1->Menu("Menu_Dest_Sfzet_Wave")->Checked());
  EXPECT_TRUE(Form1->Menu("Menu_English")->Checked());
  EXPECT_EQ(Form1->StatusBar1->PanelText(1), Form1->caption);
  EXPECT_EQ(vrlp::host().progress, Form4);
  // The readers' and writers' message boxes carry the window's title.
  EXPECT_EQ(vrlp::host_reporter().caption(), Form1->caption);
  EXPECT_EQ(Form1->GigaMaxFileSize(), 2040);
  if (const char* shots = std::getenv("VRLP_SHOT_DIR")) Form1->grab().save(QString(shots) + "/main_en.png");

  Form1->Jezyk_Click(Form1->Menu("Menu_Polski"));
  app().processEvents();
  EXPECT_EQ(Form1->FLanguage, 1);
  EXPECT_EQ(Form1->Menu("Menu_File")->Caption(), "Plik");
  EXPECT_EQ(Form1->Menu("Menu_Window")->Caption(), "&Okno");
  // Items that stayed in English before.
  EXPECT_EQ(Form1->Menu("SampleMenu_SendSampleToAudioEditor")->Caption(), "Wyślij próbkę do Edytora Audio...");
  EXPECT_EQ(Form1->Menu("Menu_AutoDetectCD")->Caption(), "Rozpoznaj format CD automatycznie");
  EXPECT_EQ(Form1->Label3->Caption(), "0 Plików");
  EXPECT_EQ(Form1->Text(200), "Anuluj");
  EXPECT_EQ(Form1->SpeedButton8->text(), "Stop") << "the audition download's button has one caption in both languages";
  if (const char* shots = std::getenv("VRLP_SHOT_DIR")) Form1->grab().save(QString(shots) + "/main_pl.png");

  Form_About->Fill(Form1->AboutContent());
  EXPECT_EQ(Form_About->LabelBuild->Caption().rfind("Kompilacja: ", 0), 0u);
  // The version under the title reads as the title does; the build number
  // is the fourth number of the build's version.
  const std::string title = Form1->caption, full = vrlp::build_version();
  EXPECT_EQ(Form_About->Label1->Caption(), "Wersja: " + title.substr(std::string("Vorlamp ").size()));
  EXPECT_EQ(Form_About->LabelBuild->Caption(), "Kompilacja: " + full.substr(full.rfind('.') + 1));
  EXPECT_EQ(Form_About->Caption(), "O programie");
  // Every line of the box fits its width: none is clipped.
  for (vcl::TLabel* l : {Form_About->Label1, Form_About->Label8, Form_About->Label2, Form_About->Label7})
    EXPECT_LE(QFontMetrics(l->font()).horizontalAdvance(l->text()), l->width()) << l->Caption();

  Form1->FormClose();
  Form1->FormDestroy();
  destroy_forms();
  vrlp::SettingsStore store(dir.path() + "/vrlp.ini");
  EXPECT_EQ(store.query_text("Language"), "PL");
  EXPECT_EQ(store.query_text("destFormat"), "sfzet_wave");
  EXPECT_EQ(store.query_int("hsplit0"), 200);
  vrlp::set_data_folder_override({});
  vrlp::settings_store().set_path({});
}

}  // namespace

namespace {

// A name typed with double quotes in a save dialog is one name, not a list.
TEST(SaveDialog, ATypedNameWithQuotesIsOneName) {
  app();
  vrlp::test::TempDir dir;
  struct Case {
    const char* typed;
    const char* suffix;
    const char* want;
  } cases[] = {
      {"My \"quoted\" bank.sf2", "sf2", "My \"quoted\" bank.sf2"},
      {"\"Strings\"", "sf2", "\"Strings\".sf2"},  // the default extension is added
      {"plain.sf2", "sf2", "plain.sf2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    vcl::FileDialog dlg(nullptr, "Save", QString::fromStdString(dir.path()));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(c.suffix);
    dlg.show();
    app().processEvents();
    dlg.SetTypedName(QString::fromStdString(c.typed));
    app().processEvents();
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Chosen().toStdString(), dir.file(c.want));
  }
}

// The program's file dialogs draw a folder from what the file system says of
// each entry, opening none of its files: a folder holding a FIFO (whose
// content a reader waits for for ever) and files whose names say nothing of
// their kind is listed, types and all, and the program goes on answering. They
// open where the program says: a dialog given no folder opens in the home
// folder, not where an earlier dialog was, and what Qt keeps in the user's
// QtProject.conf (last folder, view, places) is not read. The dialogs run in
// a child with a deadline, so a hang fails the test instead of holding it.
TEST(FileDialogs, AFolderHoldingAFifoIsDrawnAndDialogsOpenWhereTheProgramSays) {
  vrlp::test::SharedTempDir dir;
  const std::string home = dir.path() + "/home", banks = dir.path() + "/banks", config = dir.path() + "/config";
  const std::string report = dir.file("said.txt");
  if (!dir.in_child()) {
    for (const std::string& f : {home, banks, config}) std::filesystem::create_directories(f);
    ASSERT_EQ(::mkfifo((banks + "/take.wav").c_str(), 0644), 0);
    ASSERT_TRUE(vrlp::test::write_file(banks + "/bank.sf2", {1, 2, 3, 4}));
    ASSERT_TRUE(vrlp::test::write_file(banks + "/notes", {'R', 'I', 'F', 'F'}));
    const std::string conf = "[FileDialog]\nlastVisited=file://" + banks + "\nviewMode=List\nshortcuts=file://" +
                             banks + "\nhistory=file://" + banks + "\n";
    ASSERT_TRUE(vrlp::test::write_file(config + "/QtProject.conf", std::vector<uint8_t>(conf.begin(), conf.end())));
  }
  if (vrlp::test::child_role() == "dialogs") {
    vrlp::test::set_env("HOME", home);
    vrlp::test::set_env("XDG_CONFIG_HOME", config);
    app();
    std::string said;
    // Every file opened in the folder is seen here.
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(opens, banks.c_str(), IN_OPEN);
    {
      vcl::FileDialog d(nullptr, "Save", QString::fromStdString(banks));
      d.setAcceptMode(QFileDialog::AcceptSave);
      d.setFileMode(QFileDialog::AnyFile);
      d.show();
      auto* model = d.findChild<QFileSystemModel*>();
      QElapsedTimer waited;
      waited.start();
      auto listed = [&] {
        const QModelIndex folder = model ? model->index(QString::fromStdString(banks)) : QModelIndex();
        const QModelIndex fifo = model ? model->index(QString::fromStdString(banks + "/take.wav")) : QModelIndex();
        return model && model->rowCount(folder) == 3 && !model->type(fifo).isEmpty();
      };
      while (!listed() && waited.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 20);
      (void)d.grab();
      said += listed() ? "listed" : "not listed";
      d.reject();
    }
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(opens, events, sizeof events)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        if (e->len > 0) said += std::string(" opened ") + e->name;
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    {
      vcl::FileDialog d(nullptr, "Open", QString());
      const std::string at = d.directory().absolutePath().toStdString();
      said += at == home ? " home" : " at " + at;
      // Qt's own start is the detailed view; the file says the list.
      said += d.viewMode() == QFileDialog::List ? " list" : " detail";
      auto* places = d.findChild<QListView*>("sidebar");
      bool banks_placed = false;
      for (int i = 0; places && i < places->model()->rowCount(); ++i)
        banks_placed |= places->model()->index(i, 0).data(Qt::UserRole + 1).toUrl().toLocalFile().toStdString() == banks;
      said += banks_placed ? " placed" : "";
    }
    ASSERT_TRUE(vrlp::test::write_file(report, std::vector<uint8_t>(said.begin(), said.end())));
    return;
  }
  const vrlp::test::ChildEnd end = vrlp::test::run_test_child({"dialogs", dir.path()}, 60000);
  ASSERT_FALSE(end.timed_out) << "the dialog held the program (a hang over the FIFO)\n" << end.said;
  ASSERT_TRUE(vrlp::test::child_passed(end));
  const std::vector<uint8_t> told = vrlp::test::read_file(report);
  const std::string said(told.begin(), told.end());
  EXPECT_EQ(said, "listed home detail");
}

}  // namespace

namespace {

// The export window's OK closes it (the window is shown, not run modally),
// and the progress window opens centred over the main window.
TEST(ProgressWindow, ExportOkClosesAndProgressOpensOverTheMainWindow) {
  app();
  TForm2 exporting;
  exporting.Show();
  exporting.Button1->click();  // Cancel while running: flag only, still shown
  EXPECT_TRUE(exporting.cancelled());
  EXPECT_TRUE(exporting.isVisible());
  exporting.finish();
  EXPECT_EQ(exporting.Button1->Caption(), "OK");
  exporting.Button1->click();
  EXPECT_FALSE(exporting.isVisible());

  vcl::TForm main(nullptr, "Main");
  main.setGeometry(50, 40, 700, 520);  // room on the screen all round the progress window
  main.Show();
  app().processEvents();
  TForm4 progress;
  progress.MainWindow = &main;
  progress.StartJob("Convert to...");
  app().processEvents();
  EXPECT_LE(std::abs(progress.frameGeometry().center().x() - main.frameGeometry().center().x()), 2);
  EXPECT_LE(std::abs(progress.frameGeometry().center().y() - main.frameGeometry().center().y()), 2);
  progress.set_finished(true);
  progress.hide();
}

}  // namespace

namespace {

// A menu item that can do nothing yet is shown disabled, never enabled and
// silent; it is enabled again once it has a handler.
TEST(Menus, ItemsWithoutAHandlerAreShownDisabled) {
  app();
  vcl::TPopupMenu menu("Menu");
  vcl::TMenuItem* done = menu.Add(new vcl::TMenuItem("Done", "Done"));
  vcl::TMenuItem* later = menu.Add(new vcl::TMenuItem("Later", "Later"));
  vcl::TMenuItem* sub = menu.Add(new vcl::TMenuItem("Sub", "Sub"));
  sub->Add(new vcl::TMenuItem("Inner", "Inner"));
  done->OnClick = [](vcl::TMenuItem*) {};
  menu.Popup(10, 10);
  EXPECT_TRUE(done->Enabled());
  EXPECT_FALSE(later->Enabled());
  EXPECT_TRUE(sub->Enabled());  // a sub-menu opens: its own items are judged when it does
  menu.menu()->hide();
  later->OnClick = [](vcl::TMenuItem*) {};
  menu.Popup(10, 10);
  EXPECT_TRUE(later->Enabled());
  menu.menu()->hide();
}

// The help menu's web pages need a browser: without one the window says so
// (the check is what decides between the two).
// Sets an environment variable (unsets it for nullptr) for one scope.
class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvScope() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Help, NoWebBrowserIsTold) {
  app();
  vrlp::test::TempDir bin;
  EnvScope browser("BROWSER", nullptr), path("PATH", bin.path().c_str());
  EXPECT_FALSE(vrlp::web_browser_available());  // no xdg-mime at all
  const std::string script = bin.file("xdg-mime");
  vrlp::test::write_file(script, {});
  for (const char* answer : {"", "firefox-esr.desktop"}) {
    const std::string body = std::string("#!/bin/sh\necho ") + answer + "\n";
    vrlp::test::write_file(script, std::vector<uint8_t>(body.begin(), body.end()));
    chmod(script.c_str(), 0755);
    EXPECT_EQ(vrlp::web_browser_available(), *answer != 0) << answer;
  }
}

}  // namespace

namespace {

// The look: Fusion, a convert button whose word keeps a margin, no grey
// square for a picture the program lacks, an about box whose lines fit, and
// Qt's own dialog texts in Polish in Polish mode.
TEST(Look, StyleButtonsPicturesAboutBoxAndDialogTexts) {
  app();
  vrlp::apply_desktop_look();
  EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");

  for (int id : {207, 208}) {
    const QImage face = vrlp::resource_bitmap(id);
    const int w = face.width() / 4;
    int left = w, right = -1;
    for (int y = 1; y < face.height() - 1; ++y)
      for (int x = 1; x < w - 1; ++x)
        if ((face.pixel(x, y) & 0xFFFFFF) == 0x000080) left = std::min(left, x), right = std::max(right, x);
    EXPECT_GE(left, 4) << id;
    EXPECT_LE(right, w - 5) << id;
  }
  // The export button's picture is not the stop picture: it carries no dark
  // red square and has the word's dark blue in it.
  {
    const QImage exp = vrlp::resource_bitmap(205), stop = vrlp::resource_bitmap(202);
    EXPECT_NE(exp, stop);
    int blue = 0, red = 0;
    for (int y = 0; y < exp.height(); ++y)
      for (int x = 0; x < exp.width(); ++x) {
        const QRgb c = exp.pixel(x, y) & 0xFFFFFF;
        blue += c == 0x000080;
        red += c == 0x800000;
      }
    EXPECT_GT(blue, 20);
    EXPECT_EQ(red, 0);
  }
  EXPECT_EQ(qAlpha(vrlp::resource_bitmap(9999).pixel(8, 8)), 0);
  vcl::TImage header(nullptr, "Image3");
  header.SetPicture(vrlp::resource_bitmap(9999));
  EXPECT_EQ(qAlpha(header.pixmap().toImage().pixel(8, 8)), 0);  // shown as nothing, not as a square

  vrlp::use_qt_language(true);
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:")
      << "Qt's Polish texts are missing: scripts/deps.sh installs qt6-translations-l10n";
  vrlp::use_qt_language(false);
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
}

}  // namespace
