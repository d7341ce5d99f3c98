// The prompt dialog's window (see FrmUserInteract.h).
#include "FrmUserInteract.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "QivLogFunctions.h"

namespace {
const char* const SOURCE = "TUserInteract";
const char* const SKY_BLUE = "#A6CAF0";
const char* const ERROR_RED = "#FF5151";
const char* const CAPTION_STYLE =
    "QLabel#PanelCaption { background: %1; color: white; font-weight: bold; font-size: 14pt; padding-left: 8px; }";

// The caption from GetButtonCaption serves as the translation key in the "TQIVBtn" context.
QString Caption(TQIVBtn Btn) { return QCoreApplication::translate("TQIVBtn", GetButtonCaption(Btn).c_str()); }
}  // namespace

// The window is a frameless top-level that stays on top; its visible frame is the style sheet
// border below, and the layout margins of FRAME_WIDTH keep the children inside it.
TFrmUserInteract::TFrmUserInteract(const QString& sAppTitle, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), FAppTitle(sAppTitle) {
  setObjectName("TUserInteract");
  setWindowTitle(sAppTitle);
  setFixedSize(FORM_WIDTH, FORM_HEIGHT);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QString("QWidget#TUserInteract { border: %1px solid navy; }").arg(FRAME_WIDTH));
  QFont f("Arial");
  f.setPointSize(MESSAGE_FONT_PT);
  setFont(f);

  PanelCaption = new QLabel(QStringLiteral("***"), this);
  PanelCaption->setObjectName("PanelCaption");
  PanelCaption->setFixedHeight(CAPTION_HEIGHT);
  PanelCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The caption starts sky blue; SetColours turns it red for an error and back again afterwards.
  PanelCaption->setStyleSheet(QString(CAPTION_STYLE).arg(SKY_BLUE));

  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  // The label's size is set by SetText rather than by the scroll area, so a label taller than the
  // room scrolls vertically.
  ScrollBox1->setWidgetResizable(false);
  ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lblMessage = new QLabel;
  lblMessage->setObjectName("lblMessage");
  lblMessage->setWordWrap(true);
  lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Plain text, so a message's characters are never read as markup; line breaks come from the
  // <brk> replacement in Present.
  lblMessage->setTextFormat(Qt::PlainText);
  QFont bold = font();
  bold.setBold(true);
  lblMessage->setFont(bold);
  // The bold size is the normal message size; an error's font is this size less
  // ERROR_FONT_DECREASE_PT, and leaving an error goes back to it.
  FFontSizeErrorCode = bold.pointSize();
  ScrollBox1->setWidget(lblMessage);
  auto* middle = new QWidget(this);
  middle->setObjectName("pnlMiddle");
  auto* middleLayout = new QVBoxLayout(middle);
  middleLayout->setContentsMargins(PANEL_BORDER, PANEL_BORDER, PANEL_BORDER, PANEL_BORDER);
  middleLayout->addWidget(ScrollBox1);

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName("pnlBottom");
  pnlBottom->setFixedHeight(BOTTOM_HEIGHT);
  ImgIcoon = new QLabel(pnlBottom);
  ImgIcoon->setObjectName("ImgIcoon");
  // The bottom panel has no layout: the icon here and the buttons in BuildButtons are placed by
  // hand, centred vertically in BOTTOM_HEIGHT.
  ImgIcoon->setGeometry(PANEL_BORDER, (BOTTOM_HEIGHT - ICON_SIZE) / 2, ICON_SIZE, ICON_SIZE);
  ImgIcoon->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(FRAME_WIDTH, FRAME_WIDTH, FRAME_WIDTH, FRAME_WIDTH);
  layout->setSpacing(0);
  layout->addWidget(PanelCaption);
  layout->addWidget(middle, 1);
  layout->addWidget(pnlBottom);

  tmrHideForm = new QTimer(this);
  tmrHideForm->setInterval(HIDE_DELAY_MS);
  // Remove only starts this timer, so a new message that arrives within HIDE_DELAY_MS keeps the
  // window up instead of making it flicker.
  connect(tmrHideForm, &QTimer::timeout, this, [this] { OnHideTick(); });
}

// ---- requests ---------------------------------------------------------------------------------

void TFrmUserInteract::Present(const TProgressInfoRec& Request, TPressEvent OnPress) {
  // FCurrent is set first so that a hide tick still pending from Remove sees a newer message and
  // leaves the window shown.
  FCurrent = Request.piType;
  FOnPress = std::move(OnPress);
  // The parent and modality must be settled before the window is shown, because modality takes
  // effect only at show.
  FollowModalWindow();
  SetColours(Request);
  SetIcon(Request.DlgType);
  QString text = QString::fromStdString(Request.sMsg);
  // Matches "<brk>" in any case; "A<BRK>B" becomes two lines.
  text.replace(QRegularExpression("<brk>", QRegularExpression::CaseInsensitiveOption), "\n");
  SetText(text);
  // A visible window only changes its content; a hidden piShow request is shown without taking
  // activation; other requests get their buttons first and are then shown and activated.
  if (isVisible()) {
    BuildButtons(Request);
  } else if (Request.piType == piShow) {
    ShowWindow(false);
    BuildButtons(Request);
  } else {
    BuildButtons(Request);
    ShowWindow(true);
  }
}

void TFrmUserInteract::Remove() {
  FCurrent = piClose;
  // An already running timer is not restarted, so repeated Removes within the delay do not push
  // the hiding further out.
  if (!tmrHideForm->isActive()) tmrHideForm->start();
}

void TFrmUserInteract::OnHideTick() {
  if (FCurrent != piClose) return;  // a newer message arrived: it stays
  tmrHideForm->stop();
  Log(ltDebug, SOURCE, "Clear Dlg");
  lblMessage->clear();
  ClearButtons();
  hide();
  // After hiding, the window is made top-level again so it never stays tied to a modal window.
  LeaveModalHost();
}

void TFrmUserInteract::Hide() {
  hide();
  LeaveModalHost();
}

void TFrmUserInteract::BringToFront() {
  if (isVisible() && !isActiveWindow()) raise();
}

void TFrmUserInteract::SetCaption(const std::string& sCaption) {
  FLastCaptionText = QString::fromStdString(sCaption);
  // The caption is stored even while an error is shown; SetColours restores it with the next
  // message that is not an error.
  bPanelCaptionSet = true;
  if (!FErrorShown) PanelCaption->setText(FLastCaptionText);
}

void TFrmUserInteract::SetDisplayPosition(int Left, int Top) {
  FLeft = Left;
  FTop = Top;
  // A hidden window is placed at its next ShowWindow instead; -1 for either value centres it on
  // the primary screen (see Place).
  if (isVisible()) Place();
}

// ---- look -------------------------------------------------------------------------------------

void TFrmUserInteract::SetColours(const TProgressInfoRec& Request) {
  QFont f = lblMessage->font();
  // The font and caption change only on entering or leaving the error look; otherwise they are
  // left as they are.
  if (Request.DlgType == lmtError) {
    // The caption of the process stays in FLastCaptionText and comes back with the next message.
    f.setPointSize(FFontSizeErrorCode - ERROR_FONT_DECREASE_PT);
    PanelCaption->setStyleSheet(QString(CAPTION_STYLE).arg(ERROR_RED));
    // Code 17 gives "Error 17"; code 0 gives just "Error".
    PanelCaption->setText(Request.iMsgCode != 0 ? tr("Error") + QString(" %1").arg(Request.iMsgCode) : tr("Error"));
    FErrorShown = true;
  } else if (FErrorShown) {
    f.setPointSize(FFontSizeErrorCode);
    PanelCaption->setStyleSheet(QString(CAPTION_STYLE).arg(SKY_BLUE));
    // Restores the last caption set, or the application title if none was ever set.
    PanelCaption->setText(bPanelCaptionSet ? FLastCaptionText : FAppTitle);
    FErrorShown = false;
  }
  lblMessage->setFont(f);
}

void TFrmUserInteract::SetIcon(TQIVMessageType Type) {
  QStyle::StandardPixmap kind;
  switch (Type) {
    case lmtWarning: kind = QStyle::SP_MessageBoxWarning; break;
    case lmtError: kind = QStyle::SP_MessageBoxCritical; break;
    case lmtInformation: kind = QStyle::SP_MessageBoxInformation; break;
    case lmtConfirmation: kind = QStyle::SP_MessageBoxQuestion; break;
    // Any other type hides the icon; BuildButtons still reserves the icon's room either way.
    default: ImgIcoon->hide(); return;
  }
  ImgIcoon->setPixmap(style()->standardIcon(kind).pixmap(ICON_SIZE, ICON_SIZE));
  ImgIcoon->show();
}

// isHidden rather than isVisible, so the answer does not depend on whether the window itself is
// shown.
bool TFrmUserInteract::IconShown() const { return !ImgIcoon->isHidden(); }

void TFrmUserInteract::SetText(const QString& sText) {
  lblMessage->setText(sText);
  // The room of the message: known before the window was ever laid out, so computed from the
  // window's fixed size. A text that fits takes the whole width and shows no scroll bar; only a
  // text that must scroll leaves the room for the bar.
  const int room = FORM_WIDTH - 2 * (FRAME_WIDTH + PANEL_BORDER);
  const int roomHeight = FORM_HEIGHT - 2 * (FRAME_WIDTH + PANEL_BORDER) - CAPTION_HEIGHT - BOTTOM_HEIGHT;
  int width = room;
  int height = lblMessage->heightForWidth(width);
  // Only a text taller than the room is measured again at the width left beside the scroll bar;
  // the narrower width wraps more, so its height is recomputed.
  if (height > roomHeight) {
    width = room - MESSAGE_RIGHT_SPACE;
    height = lblMessage->heightForWidth(width);
  }
  // A height of at least 1 keeps an empty text from giving the label a zero size.
  lblMessage->setFixedSize(width, std::max(height, 1));
  // A new text always starts scrolled to the top.
  ScrollBox1->ensureVisible(0, 0);
}

QString TFrmUserInteract::MessageText() const { return lblMessage->text(); }
QString TFrmUserInteract::CaptionText() const { return PanelCaption->text(); }

// ---- buttons ----------------------------------------------------------------------------------

void TFrmUserInteract::ClearButtons() {
  // A button may be the one whose click is being handled: it goes once control is back in the loop.
  for (QPushButton* b : pnlBottom->findChildren<QPushButton*>()) {
    // Only buttons named with BUTTON_NAME are removed; blanking the name makes Buttons() and
    // Button() skip them before deleteLater takes effect.
    if (!b->objectName().contains(BUTTON_NAME)) continue;
    b->hide();
    b->setObjectName(QString());
    b->deleteLater();
  }
}

void TFrmUserInteract::BuildButtons(const TProgressInfoRec& Request) {
  ClearButtons();
  FDefault = DefaultButton(Request.Buttons, Request.DefBtnIndex);
  const std::vector<TQIVBtn> offered = OfferedButtons(Request.Buttons);
  // At least 1, so a request with no buttons does not divide by zero.
  const int count = std::max<int>(static_cast<int>(offered.size()), 1);
  // The panel spans the fixed-size window inside its frame; its own width is not known while
  // the window was just given a new parent and not laid out again.
  const int panelWidth = FORM_WIDTH - 2 * FRAME_WIDTH;
  // The room is the panel width less the icon and its left offset, kept clear on both sides.
  const int room = panelWidth - 2 * ImgIcoon->x() - ImgIcoon->width();
  // For example, room 358 with three buttons gives slots of 119, capped at MAX_BUTTON_WIDTH, then
  // reduced by BUTTON_GAP.
  const int width = std::min(MAX_BUTTON_WIDTH, room / count) - BUTTON_GAP;
  const int top = (BOTTOM_HEIGHT - ICON_SIZE) / 2;
  int right = panelWidth - BUTTON_RIGHT_MARGIN;
  QPushButton* defaultButton = nullptr;
  std::vector<QPushButton*> made;
  // Iterating in reverse places the last offered button rightmost and works leftwards, so made
  // holds the buttons from right to left.
  for (auto it = offered.rbegin(); it != offered.rend(); ++it) {
    const TQIVBtn btn = *it;
    auto* b = new QPushButton(Caption(btn), pnlBottom);
    // The name ends in the button's ordinal so Button() can find a button by its kind.
    b->setObjectName(QString("%1%2").arg(BUTTON_NAME).arg(static_cast<int>(btn)));
    b->setProperty("tag", static_cast<int>(btn));
    b->setGeometry(right - width, top, width, ICON_SIZE);
    b->setFont(QFont(font().family(), font().pointSize() - 4));
    if (btn == FDefault) {
      b->setDefault(true);
      defaultButton = b;
    }
    connect(b, &QPushButton::clicked, this, [this, b, btn] { ButtonClicked(b, btn); });
    b->show();
    made.push_back(b);
    right -= width;
  }
  // Tab order from the leftmost button to the rightmost.
  for (size_t i = made.size(); i > 1; --i) setTabOrder(made[i - 1], made[i - 2]);
  // Focus goes to the default button, or else to made.back(), the leftmost button.
  if (Request.piType == piShow && defaultButton) defaultButton->setFocus();
  else if (!made.empty()) (defaultButton ? defaultButton : made.back())->setFocus();
}

std::vector<QPushButton*> TFrmUserInteract::Buttons() const {
  std::vector<QPushButton*> out;
  for (QPushButton* b : pnlBottom->findChildren<QPushButton*>())
    if (b->objectName().contains(BUTTON_NAME)) out.push_back(b);
  // Sorting by x gives left-to-right order whatever the order of the children.
  std::sort(out.begin(), out.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
  return out;
}

QPushButton* TFrmUserInteract::Button(TQIVBtn Btn) const {
  return pnlBottom->findChild<QPushButton*>(QString("%1%2").arg(BUTTON_NAME).arg(static_cast<int>(Btn)));
}

void TFrmUserInteract::ButtonClicked(QPushButton* Button, TQIVBtn Btn) {
  // The button is disabled at once so a second click or Enter cannot press it twice, and repainted
  // so the disabled look shows before the callback runs.
  Button->setEnabled(false);
  Button->repaint();
  if (FOnPress) FOnPress(Btn);
}

void TFrmUserInteract::keyPressEvent(QKeyEvent* e) {
  const auto buttons = Buttons();
  auto click = [](QPushButton* b) {
    if (b && b->isEnabled()) b->click();
  };
  // Escape presses the first of Cancel, Abort and No that exists; with none of them, Escape does
  // nothing.
  if (e->key() == Qt::Key_Escape) {
    // The escape button: the first offered of Cancel, Abort and No.
    for (TQIVBtn k : {lbCancel, lbAbort, lbNo})
      if (QPushButton* b = Button(k)) {
        click(b);
        return;
      }
    return;
  }
  // Enter presses the focused button if it is one of this window's; otherwise it presses the
  // default, and a missing default is ignored by click.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    if (focused && std::find(buttons.begin(), buttons.end(), focused) != buttons.end()) click(focused);
    else click(Button(FDefault));
    return;
  }
  QWidget::keyPressEvent(e);
}

// ---- modality ---------------------------------------------------------------------------------

void TFrmUserInteract::FollowModalWindow() {
  // The window becomes a child of the active modal window so it stays above that window and can
  // take input while the modal window runs.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == this) return;  // already the topmost modal window
  QWidget* host = modal ? modal->window() : nullptr;
  // Already following this host, so there is nothing to do.
  if (host == FModalHost.data() && parentWidget() == host) return;
  const bool wasVisible = isVisible();
  const QPoint at = pos();
  // Hidden before reparenting and shown again afterwards at the same place, because the new
  // modality only applies at the next show.
  if (wasVisible) hide();
  if (FModalHost) FModalHost->removeEventFilter(this);
  // Reparenting keeps the window flags (own window, no border, always on top); modality only
  // takes effect at the next show.
  setParent(host, windowFlags());
  setWindowModality(host ? Qt::ApplicationModal : Qt::NonModal);
  FModalHost = host;
  // The filter notices the host hiding, so the window can leave it in eventFilter.
  if (host) host->installEventFilter(this);
  if (wasVisible) {
    move(at);
    show();
    raise();
    activateWindow();
  }
}

void TFrmUserInteract::LeaveModalHost() {
  // Already top-level with no host: nothing to undo.
  if (!FModalHost && !parentWidget()) return;
  if (FModalHost) FModalHost->removeEventFilter(this);
  FModalHost = nullptr;
  const bool wasVisible = isVisible();
  const QPoint at = pos();
  if (wasVisible) hide();
  // Never left as a child of a window that may go: the message's owner deletes it.
  setParent(nullptr, windowFlags());
  setWindowModality(Qt::NonModal);
  if (wasVisible) {
    move(at);
    show();
    raise();
  }
}

bool TFrmUserInteract::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FModalHost.data() && Event->type() == QEvent::Hide) {
    // The modal window closes (or is destroyed): the message stays, above whatever modal window
    // runs next, once the closing window has left the modal stack.
    const bool shown = isVisible();
    LeaveModalHost();
    if (shown)
      QTimer::singleShot(0, this, [this] {
        if (isVisible()) FollowModalWindow();
      });
  }
  return QWidget::eventFilter(Watched, Event);
}

// ---- placing ----------------------------------------------------------------------------------

void TFrmUserInteract::ShowWindow(bool bActivate) {
  if (!bPanelCaptionSet && !FErrorShown) PanelCaption->setText(FAppTitle);
  // Stopping the timer cancels a hide still pending from Remove.
  tmrHideForm->stop();
  Place();
  show();
  raise();
  if (bActivate) activateWindow();
}

void TFrmUserInteract::Place() {
  QList<QRect> screens;
  // The primary screen goes first so screens.front() is the centring reference and PlaceOnScreen's
  // fallback.
  if (QScreen* primary = QGuiApplication::primaryScreen()) screens << primary->availableGeometry();
  for (QScreen* s : QGuiApplication::screens())
    if (s != QGuiApplication::primaryScreen()) screens << s->availableGeometry();
  if (screens.isEmpty()) return;
  // Halves round to even, as the settings' own placing does.
  auto half = [](int v) { return static_cast<int>(std::nearbyint(v / 2.0)); };
  const QRect primary = screens.front();
  // With a primary screen at x 0 and width 1920 and a window 400 wide, left is 0 + 960 - 200 =
  // 760.
  const int left = FLeft == -1 ? primary.x() + half(primary.width()) - half(width()) : FLeft;
  const int top = FTop == -1 ? primary.y() + half(primary.height()) - half(height()) : FTop;
  move(PlaceOnScreen(QRect(left, top, width(), height()), screens));
}

QPoint TFrmUserInteract::PlaceOnScreen(const QRect& Wanted, const QList<QRect>& Screens) {
  if (Screens.isEmpty()) return Wanted.topLeft();
  // A window that lies wholly on any one screen keeps its wanted position.
  for (const QRect& s : Screens)
    if (s.contains(Wanted)) return Wanted.topLeft();
  // The screen that shows most of the window, or the primary screen when none shows any.
  QRect screen = Screens.front();
  long long best = 0;
  for (const QRect& s : Screens) {
    const QRect part = s.intersected(Wanted);
    const long long area = part.isEmpty() ? 0 : static_cast<long long>(part.width()) * part.height();
    // A strict comparison keeps the earlier screen on a tie, and that is the primary screen when
    // it ties.
    if (area > best) {
      best = area;
      screen = s;
    }
  }
  // QRect::right() is left + width - 1, so right() + 1 - width is the last x at which the window
  // still fits; on a screen spanning 0 to 1919, a 400-wide window wanted at 1700 moves to 1520,
  // and the max keeps a window wider than the screen at the screen's left edge.
  const int x = std::clamp(Wanted.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - Wanted.width()));
  const int y = std::clamp(Wanted.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - Wanted.height()));
  return {x, y};
}
