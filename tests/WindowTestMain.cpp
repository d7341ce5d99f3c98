// Entry of the window test programs: one QApplication for all tests, created before and
// destroyed after them (on the platform the environment names, offscreen under CTest).
#include <gtest/gtest.h>

#include <QApplication>

namespace {
QtMessageHandler g_DefaultHandler = nullptr;

// The offscreen platform says for every raise and size hint that it has none: not worth a line.
void Messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith("This plugin does not support")) return;
  if (g_DefaultHandler) g_DefaultHandler(type, context, text);
}
}  // namespace

int main(int argc, char** argv) {
  g_DefaultHandler = qInstallMessageHandler(Messages);
  // CTest sets the offscreen platform; listing the tests and runs by hand get it too.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
