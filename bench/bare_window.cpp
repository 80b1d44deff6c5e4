// The yardstick of the start-up benchmark: a bare Qt window the size of the
// game's main window, with nothing in it.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Velora 1.0"));
  window.setFixedSize(665, 322);
  window.show();
  return app.exec();
}
