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
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

// Clicks a widget as an operator does: a mouse click at its centre delivered through its
// window's handle, so the window system's rules apply (a modal window blocks the windows below).
inline void OperatorClick(QWidget* W) {
  QWidget* top = W->window();
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, W->mapTo(top, W->rect().center()));
}
inline void OperatorDoubleClick(QWidget* W) {
  QWidget* top = W->window();
  QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, W->mapTo(top, W->rect().center()));
}
// Types into a window as an operator does: key by key through the window's handle, to the field
// that has the focus there.
inline void OperatorType(QWidget* Window, const QString& Text) {
  for (QChar c : Text) QTest::keyClick(Window->window()->windowHandle(), c.toLatin1());
}
// Runs an operator's action that waits (a click that opens a modal window) from its own
// timer: a timer does not fire again while its own handler runs, so a TOperator step that
// waited itself would see nothing of the window it opened.
inline void Later(std::function<void()> Action) { QTimer::singleShot(0, std::move(Action)); }
// Presses one key (Return, Escape) in a window through its handle.
inline void OperatorKey(QWidget* Window, Qt::Key Key) { QTest::keyClick(Window->window()->windowHandle(), Key); }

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
