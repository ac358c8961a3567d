/*
 * Keeps the window responsive during long work by passing message handling to the VCL application,
 * and fits Qt to the desktop through its style, its translated texts and a check for a web
 * browser.
 */
#include "app/window_services.h"

#include <QApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcess>
#include <QStyleFactory>
#include <QTimer>
#include <QTranslator>

#include "platform/vcl/vcl.h"

void QtMessagePump::process_messages() { vcl::Application()->ProcessMessages(); }
bool QtMessagePump::escape_pressed() { return vcl::Application()->EscapePressed(); }

void QtMessagePump::wait_for_messages(uint32_t ms) {
  // An event loop that ends with a timer: it sleeps until an event comes.
  QEventLoop loop;
  QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
  // Events are handled as they arrive, but they do not end the wait; the timer does, after about
  // ms milliseconds.
  loop.exec();
}

namespace vrlp {

bool web_browser_available() {
  if (!qEnvironmentVariableIsEmpty("BROWSER")) return true;
  QProcess query;
  query.start("xdg-mime", {"query", "default", "x-scheme-handler/https"});
  // Also false when xdg-mime could not be started.
  if (!query.waitForFinished(3000)) {
    query.kill();
    query.waitForFinished(1000);
    return false;
  }
  // A clean exit is not enough: with no handler set the output can be empty.
  return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
         !query.readAllStandardOutput().trimmed().isEmpty();
}

void apply_desktop_look() {
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
}

void use_qt_language(bool polish) {
  static QTranslator* installed = nullptr;
  // The previous translator goes first, so repeated calls never stack them.
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  if (!polish) return;
  auto* t = new QTranslator;
  if (t->load(QLocale(QLocale::Polish), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(t)) {
    installed = t;
  } else {
    delete t;  // without Qt's Polish texts the dialogs stay in English
  }
}

}  // namespace vrlp
