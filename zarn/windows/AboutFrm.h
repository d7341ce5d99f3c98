// The about window of the manager: program, device library and controller versions.
#pragma once

#include <QDialog>
#include <QPoint>

class QLabel;
class TZarnLogic;

class TFrmAbout_NO_TRANS : public QDialog {
  Q_OBJECT
 public:
  static constexpr int FORM_WIDTH = 399;
  static constexpr int FORM_HEIGHT = 371;
  // A drag starts once the pointer moved this far from where the button went down.
  static constexpr int DRAG_THRESHOLD_PX = 5;
  // The controller version when no controller can be asked.
  static constexpr const char* UNKNOWN_DCB_VERSION = "X.XX.XX";

  explicit TFrmAbout_NO_TRANS(QWidget* Parent = nullptr);
  // Fills in the versions; with a logic the controller's firmware version (parameter 43).
  void FillIn(TZarnLogic* pZarnLogic);
  // Create, fill in, show modally, free.
  static void Execute(TZarnLogic* pZarnLogic);

  QString ZarnVersionText() const;
  QString MubVersionText() const;
  QString DCBVersionText() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QLabel* LabelApplication;
  QLabel* LabelZarnVersion;
  QLabel* LabelMubVersion;
  QLabel* LabelDCBVersion;
  QLabel* LabelURL;
  bool FPressed = false;
  bool FDragging = false;
  QPoint FPressAt;
  QPoint FWindowAt;
};
