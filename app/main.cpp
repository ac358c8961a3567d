#include <QApplication>
#include <QMainWindow>

#include "model/sf2.h"
#include "platform/version.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vorlamp");
  QMainWindow w;
  std::string v = vrlp::build_version();
  const auto dot = v.rfind('.');
  v = dot == std::string::npos ? std::string() : v.substr(0, dot);
  set_text(sf2.caption, "Vorlamp " + v);
  w.setWindowTitle(QString::fromUtf8(sf2.caption));
  w.resize(900, 600);
  w.show();
  return app.exec();
}
