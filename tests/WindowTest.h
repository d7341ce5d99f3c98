// Window tests: the test program's one QApplication (the platform comes from the test's
// environment, offscreen under CTest) and a screenshot of a window as a PNG under the build
// folder's screenshots/, so that a reviewer can look at every window a test showed.
#pragma once

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <string>

#include "TestInstallation.h"

// The application of the test program (WindowTestMain.cpp creates it before the tests run).
inline QApplication& TestApp() { return *qobject_cast<QApplication*>(QCoreApplication::instance()); }

// Saves the window as screenshots/<name>.png in the build folder; answers the file.
inline std::string SaveScreenshot(QWidget& Window, const std::string& Name) {
  const std::string dir = Env("ZARN_BINARY_DIR", ".") + "/screenshots";
  QDir().mkpath(QString::fromStdString(dir));
  const std::string file = dir + "/" + Name + ".png";
  Window.grab().save(QString::fromStdString(file));
  return file;
}

#include <QObject>
#include <QTimer>
#include <functional>

// Acts on the windows from inside the event processing of a waiting call (a modal question, a
// running command), as an operator would: Step runs every StepMs until it answers true.
class TOperator : public QObject {
 public:
  explicit TOperator(std::function<bool()> Step, int StepMs = 20) : FStep(std::move(Step)) {
    auto* timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, this, [this, timer] {
      if (FDone) return;
      if (FStep()) {
        FDone = true;
        timer->stop();
      }
    });
    timer->start(StepMs);
  }
  bool Done() const { return FDone; }

 private:
  std::function<bool()> FStep;
  bool FDone = false;
};
