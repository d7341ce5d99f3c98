// ShowServiceWindow called through dlopen from a program without a toolkit application, as
// mubctl or a host of another toolkit calls it: the library makes an application for the
// window's life, runs the window modally and leaves nothing behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>

#include "Mub/MubFixture.h"

namespace {

int g_WindowsSeen = 0;

// Runs in the constructor of every application the library makes: a timer that waits for the
// modal service window, takes its picture and closes it as the Close button would.
void CloseServiceWindowWhenShown() {
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [timer] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->objectName() != "FrmService") return;
    timer->stop();
    ++g_WindowsSeen;
    const std::string folder = MubBinaryDir() + "/screenshots";
    std::filesystem::create_directories(folder);
    modal->grab().save(QString::fromStdString(folder + "/service_from_plain_program.png"));
    modal->close();
  });
  timer->start(20);
}

class ServiceExportTest : public MubLibraryTest {};

TEST_F(ServiceExportTest, PlainProgramOpensAndClosesTheWindowTwice) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qAddPreRoutine(CloseServiceWindowWhenShown);
  root.Config("demo.ini", "[MUB]\r\nComport=0\r\n");
  const int id = lib.RegisterDispenser("demo.ini");
  ASSERT_GT(id, 0);
  registered.push_back(id);
  for (int run = 1; run <= 2; ++run) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(lib.ShowServiceWindow(id, 4), 1) << run;
    EXPECT_EQ(g_WindowsSeen, run);
    // The application went with the window; the library answers as before.
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    EXPECT_NE(lib.Run(id, "3"), "E_FAILED");
  }
  const std::string log = root.Read("Log/MubMain_0.log");
  EXPECT_TRUE(Contains(log, "ShowServiceWnd End: " + std::to_string(id)));
  EXPECT_TRUE(Contains(root.Read("Log/demo_0.log"), "TDispenser.ShowServWnd start. UserLevel 4"));
}

}  // namespace
