// The prompt dialog's window: a borderless, always-on-top panel with the message, its type's
// icon and up to five buttons. TUserInteract decides what is shown and waits for the answer;
// this window only shows a request and reports the button pressed.
#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

#include "UserInteract.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

class TFrmUserInteract : public QWidget, public IPromptView {
  Q_OBJECT
 public:
  static constexpr int FORM_WIDTH = 393;
  static constexpr int FORM_HEIGHT = 222;
  static constexpr int CAPTION_HEIGHT = 44;
  static constexpr int BOTTOM_HEIGHT = 48;
  static constexpr int PANEL_BORDER = 5;
  static constexpr int FRAME_WIDTH = 2;
  static constexpr int ICON_SIZE = 36;
  static constexpr int MAX_BUTTON_WIDTH = 120;
  static constexpr int BUTTON_GAP = 4;
  static constexpr int BUTTON_RIGHT_MARGIN = 2;
  static constexpr int MESSAGE_FONT_PT = 16;
  // An error message is shown this much smaller.
  static constexpr int ERROR_FONT_DECREASE_PT = 2;
  // A removed message goes away at the next tick of this timer.
  static constexpr int HIDE_DELAY_MS = 1000;
  // Room kept free for the scroll bar beside the message.
  static constexpr int MESSAGE_RIGHT_SPACE = 15;
  // Name part of the buttons made for a request.
  static constexpr const char* BUTTON_NAME = "XXYYBUTTONZZ";

  explicit TFrmUserInteract(const QString& sAppTitle, QWidget* Parent = nullptr);

  void Present(const TProgressInfoRec& Request, TPressEvent OnPress) override;
  void Remove() override;
  void Hide() override;
  void BringToFront() override;
  void SetCaption(const std::string& sCaption) override;
  void SetDisplayPosition(int Left, int Top) override;

  // The request's buttons, left to right, and the one of a kind (null when not offered).
  std::vector<QPushButton*> Buttons() const;
  QPushButton* Button(TQIVBtn Btn) const;
  QString MessageText() const;
  QString CaptionText() const;
  bool ErrorShown() const { return FErrorShown; }
  bool IconShown() const;

  // Where a window goes: the wanted place when the whole window lies on one of the screens
  // (the first is the primary), otherwise moved onto the screen that shows most of it, or onto
  // the primary screen when it is off every screen.
  static QPoint PlaceOnScreen(const QRect& Wanted, const QList<QRect>& Screens);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void SetColours(const TProgressInfoRec& Request);
  void SetText(const QString& sText);
  void SetIcon(TQIVMessageType Type);
  void BuildButtons(const TProgressInfoRec& Request);
  void ClearButtons();
  void ShowWindow(bool bActivate);
  // While another window runs modally the message goes above it, as the application's topmost
  // modal window (a child of that window, so the window system lets the operator reach it);
  // otherwise it is a top-level window of its own.
  void FollowModalWindow();
  void LeaveModalHost();
  void Place();
  void OnHideTick();
  void ButtonClicked(QPushButton* Button, TQIVBtn Btn);

  QLabel* PanelCaption;
  QScrollArea* ScrollBox1;
  QLabel* lblMessage;
  QWidget* pnlBottom;
  QLabel* ImgIcoon;
  QTimer* tmrHideForm;
  QString FAppTitle;
  QString FLastCaptionText;  // the caption of the process, shown again after an error
  bool bPanelCaptionSet = false;
  bool FErrorShown = false;
  int FFontSizeErrorCode = MESSAGE_FONT_PT;
  TProgressInfoType FCurrent = piClose;
  TQIVBtn FDefault = lbAbort;
  TPressEvent FOnPress;
  int FLeft = -1;
  int FTop = -1;
  QPointer<QWidget> FModalHost;  // the modal window the message is shown above
};
