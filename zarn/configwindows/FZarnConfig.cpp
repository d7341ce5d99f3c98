// The configuration window.
#include "FZarnConfig.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "DispensingOperations.h"
#include "FConfigCircuits.h"
#include "FFillCanister.h"
#include "QivLogFunctions.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"
#include "frameCanisters.h"
#include "frameGeneral.h"
#include "frameMaintenance.h"
#include "framePlugins.h"

namespace {
// Object names of the pages. spPageCount and unknown values give "".
const char* PageObjectName(TServicePage p) {
  switch (p) {
    case spGeneral: return "tsGeneral";
    case spCanister: return "tsCanister";
    case spCalibration: return "tsCalibration";
    case spMaintenance: return "tsMaintenance";
    case spPlugin: return "TabSheetPlugin";
    case spPrint: return "tsPrint";
    case spPageCount: break;
  }
  return "";
}

// Lets the plugins page scroll when the window is smaller than its content.
QScrollArea* Scrolled(QWidget* w) {
  auto* s = new QScrollArea;
  s->setWidget(w);
  s->setWidgetResizable(true);
  s->setFrameShape(QFrame::NoFrame);
  return s;
}
}  // namespace

// The logic is set later with SetLogic; until then FServiceLogic is null and setData, Login and
// Advanced do nothing.
TZarnServiceWindow::TZarnServiceWindow(TServiceWindowOptions Options, QWidget* Parent)
    : QDialog(Parent), FOptions(std::move(Options)) {
  setObjectName("ZarnServiceWindow");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
  QFont f("Arial");
  f.setPixelSize(FONT_SIZE_PX);
  setFont(f);
  Build();
}

// Destroying the window ends the raised user level, but only once SetLogic has made the service
// logic.
TZarnServiceWindow::~TZarnServiceWindow() {
  if (FServiceLogic) FServiceLogic->WindowClosed();
}

void TZarnServiceWindow::Build() {
  pcPages = new QTabWidget;
  pcPages->setObjectName("pcPages");

  // The general page is FGeneral above a row with the circuits button.
  FGeneral = new TfraGeneral;
  btnCircuits = new QPushButton("Configure circuits");
  btnCircuits->setObjectName("btnCircuits");
  btnCircuits->setStatusTip("Which canisters share a circuit");
  auto* general = new QWidget;
  auto* gl = new QVBoxLayout(general);
  gl->setContentsMargins(0, 0, 0, 0);
  gl->addWidget(FGeneral, 1);
  auto* circuitsRow = new QHBoxLayout;
  circuitsRow->addWidget(btnCircuits);
  circuitsRow->addStretch();
  gl->addLayout(circuitsRow);
  FCanisters = new TfraCanisters;
  FMaintenance = new TfraMaintenance;
  FPlugins = new TfraPlugins;

  // The window's own pages; pages of other units are put between them in the page control's
  // order once the logic is known (SetLogic).
  AddPage(spGeneral, general);
  AddPage(spCanister, FCanisters);
  AddPage(spMaintenance, FMaintenance);
  AddPage(spPlugin, Scrolled(FPlugins));

  lblNoDispenser = new QLabel("Not connected to dispenser.");
  lblNoDispenser->setObjectName("lblNoDispenser");
  lblNoDispenser->setStyleSheet("color: red; font-weight: bold;");
  cbxShowBelowWarning = new QCheckBox("Show below warning");
  cbxShowBelowWarning->setObjectName("cbxShowBelowWarning");
  cbxShowBelowWarning->setStatusTip("List only the canisters below their warning level");
  btnClose = new QPushButton("&Close");
  btnClose->setObjectName("btnClose");
  btnClose->setStatusTip("Close the window");
  FStatusBar = new QStatusBar;
  FStatusBar->setSizeGripEnabled(false);
  FHintPanel = new QLabel;
  FHintPanel->setObjectName("pnlHint");
  FLevelPanel = new QLabel;
  FLevelPanel->setObjectName("pnlLevel");
  FLevelPanel->setFixedWidth(LEVEL_PANEL_WIDTH);
  FLevelPanel->setStatusTip("Double click to log in at another level");
  FLevelPanel->installEventFilter(this);
  FStatusBar->addWidget(FHintPanel, 1);
  FStatusBar->addPermanentWidget(FLevelPanel);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lblNoDispenser);
  bottom->addStretch();
  bottom->addWidget(cbxShowBelowWarning);
  bottom->addWidget(btnClose);
  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(6, 6, 6, 0);
  main->addWidget(pcPages, 1);
  main->addLayout(bottom);
  main->addWidget(FStatusBar);

  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
  // The below-warning switch belongs only to the canister page, so it is rechecked whenever the
  // tab changes.
  connect(pcPages, &QTabWidget::currentChanged, this, [this] { UpdateBelowWarning(); });
  connect(cbxShowBelowWarning, &QCheckBox::toggled, this, [this](bool b) {
    FCanisters->Fill(b);
    UpdateBelowWarning();
  });
  connect(btnCircuits, &QPushButton::clicked, this, [this] {
    if (!FLogic) return;
    TFrmConfigCircuits dlg(FLogic, this);
    dlg.exec();
  });
  FGeneral->SetOnChanged([this] { setData(); });
  // Level changes reported while setData is filling the pages are ignored, so the fill does not
  // restart from inside itself.
  FGeneral->SetOnUserLevelChange([this] {
    if (!FFilling) setData();
  });
  // The device library's window can change the level, so every page is refreshed afterwards.
  FGeneral->SetOnAdvanced([this] {
    if (!FServiceLogic) return;
    FServiceLogic->ShowDispenserServiceWindow();
    setData();
  });
  FCanisters->SetOnListChanged([this] { UpdateBelowWarning(); });
}

// Null pages are ignored; the tab is appended at the end and registered in FPages.
void TZarnServiceWindow::AddPage(TServicePage p, QWidget* w) {
  if (!w) return;
  w->setObjectName(PageObjectName(p));
  pcPages->addTab(w, ServicePageCaption(p));
  FPages[p] = w;
}

QWidget* TZarnServiceWindow::Page(TServicePage p) const {
  auto it = FPages.find(p);
  return it == FPages.end() ? nullptr : it->second;
}

// A page counts as shown only when it is registered and its tab is visible.
bool TZarnServiceWindow::PageShown(TServicePage p) const {
  QWidget* w = Page(p);
  return w && pcPages->isTabVisible(pcPages->indexOf(w));
}

// spPageCount when the current tab is not a registered page.
TServicePage TZarnServiceWindow::CurrentPage() const {
  for (const auto& [p, w] : FPages)
    if (pcPages->currentWidget() == w) return p;
  return spPageCount;
}

void TZarnServiceWindow::SelectPage(TServicePage p) {
  if (QWidget* w = Page(p); w && PageShown(p)) pcPages->setCurrentWidget(w);
}

void TZarnServiceWindow::SetLogic(TZarnLogic* Value) {
  FLogic = Value;
  FServiceLogic = std::make_unique<TZarnServiceLogic>(Value);
  // Pages of other units, made with the logic, in their place.
  for (int i = 0; i < spPageCount; ++i) {
    const auto p = static_cast<TServicePage>(i);
    // Pages already registered are kept; only missing pages with a Create callback are made.
    if (FPages.count(p)) continue;
    auto it = FOptions.Pages.find(p);
    if (it == FOptions.Pages.end() || !it->second.Create) continue;
    if (QWidget* w = it->second.Create(pcPages, FLogic)) {
      // Keep the page control's order.
      int index = 0;
      for (int j = 0; j < i; ++j)
        if (FPages.count(static_cast<TServicePage>(j))) ++index;
      w->setObjectName(PageObjectName(p));
      pcPages->insertTab(index, w, ServicePageCaption(p));
      FPages[p] = w;
    }
  }
  FGeneral->Init(FLogic);
  FCanisters->Init(FServiceLogic.get());
  FMaintenance->Init(FServiceLogic.get());
  FPlugins->Init(FLogic);
  setWindowTitle(QString::fromStdString(FServiceLogic->Caption()));
  setData();
  const TServicePage first = ServiceInitialPage(FServiceLogic->Level());
  // If the initial page is hidden at this level, the window opens on the canister page.
  SelectPage(PageShown(first) ? first : spCanister);
}

void TZarnServiceWindow::setData() {
  // FFilling stops a refill from starting while one is running; callbacks from the pages end up
  // here again.
  if (!FServiceLogic || FFilling) return;
  FFilling = true;
  for (const auto& [p, w] : FPages) pcPages->setTabVisible(pcPages->indexOf(w), FServiceLogic->PageVisible(p));
  btnCircuits->setVisible(FServiceLogic->Level() > ulOperator);
  FGeneral->SetData();
  // The canister list and maintenance page are filled only with a dispenser.
  if (FServiceLogic->HasDispenser()) {
    FCanisters->Fill(cbxShowBelowWarning->isChecked());
    FMaintenance->Init(FServiceLogic.get());
  }
  FPlugins->SetData();
  for (const auto& [p, def] : FOptions.Pages)
    if (QWidget* w = Page(p); w && def.Fill && (p != spCalibration || FServiceLogic->HasDispenser())) def.Fill(w, FLogic);
  lblNoDispenser->setVisible(!FServiceLogic->Connected());
  const std::string level = UserLevelName(FServiceLogic->Level());
  FLevelPanel->setText(QString::fromStdString(level));
  Log(ltDebug, "setData", "UserLevel :" + level);
  FFilling = false;
  // This runs after the guard is cleared. If the current page was hidden, for example after the
  // level dropped, the window moves to the initial page of the new level.
  if (!PageShown(CurrentPage())) SelectPage(ServiceInitialPage(FServiceLogic->Level()));
  UpdateBelowWarning();
}

void TZarnServiceWindow::UpdateBelowWarning() {
  cbxShowBelowWarning->setVisible(CurrentPage() == spCanister && FCanisters->NeedsBelowWarningSwitch());
}

void TZarnServiceWindow::SetMessageHandlers(std::function<void(const QString&)> Show,
                                            std::function<bool(const QString&)> AskYesNo) {
  FGeneral->SetShowMessage(Show);
  FGeneral->SetAskYesNo(AskYesNo);
  FPlugins->SetShowMessage(Show);
  FCanisters->SetAskYesNo(AskYesNo);
}

// Unsaved general settings are offered for saving first. The window goes below so the login dialog
// can be seen, and comes back up. The level is read in and written back by the Login callback.
void TZarnServiceWindow::Login() {
  if (!FServiceLogic) return;
  FGeneral->AskSaveChanges();
  // Without a Login callback nothing else happens.
  if (!FOptions.Login) return;
  lower();
  TUserLevel level = FServiceLogic->Level();
  const bool ok = FOptions.Login(this, level);
  raise();
  if (!ok) return;
  FServiceLogic->SetLevel(level);
  FGeneral->SetData();
  setData();
}

bool TZarnServiceWindow::event(QEvent* e) {
  // The hint of the control under the mouse goes to the first panel.
  if (e->type() == QEvent::StatusTip) {
    // Status tips are shown in the hint panel and consumed, so the status bar does not replace its
    // content.
    if (FHintPanel) FHintPanel->setText(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return QDialog::event(e);
}

bool TZarnServiceWindow::eventFilter(QObject* o, QEvent* e) {
  if (o == FLevelPanel && e->type() == QEvent::MouseButtonDblClick) {
    Login();
    return true;
  }
  return QDialog::eventFilter(o, e);
}

void TZarnServiceWindow::closeEvent(QCloseEvent* e) {
  // Unsaved general settings are offered for saving before the window closes.
  FGeneral->AskSaveChanges();
  QDialog::closeEvent(e);
}

void TZarnServiceWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  PlaceOnScreen();
  UpdateBelowWarning();
}

void TZarnServiceWindow::PlaceOnScreen() {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect work = s->availableGeometry();
  // On a desktop at most SMALL_DESKTOP_WIDTH by SMALL_DESKTOP_HEIGHT, the window fills the
  // available area.
  if (s->geometry().width() <= SMALL_DESKTOP_WIDTH && s->geometry().height() <= SMALL_DESKTOP_HEIGHT) {
    setGeometry(work);
    return;
  }
  // Otherwise it is centred horizontally in the available area.
  move(work.left() + (work.width() - width()) / 2, work.top() + (work.bottom() - height()) / 2);
}

void TServiceWindowOpener::Show(TZarnLogic* Logic) {
  // Only one window at a time: a call while one is open returns at once.
  if (FOpen) return;
  auto w = std::make_unique<TZarnServiceWindow>(FOptions);
  FOpen = w.get();
  // clear is destroyed before w, so FOpen is null again before the window is freed, even when exec
  // throws.
  struct TClear {
    TZarnServiceWindow*& Open;
    ~TClear() { Open = nullptr; }
  } clear{FOpen};
  w->setWindowModality(Qt::ApplicationModal);
  w->SetLogic(Logic);
  w->exec();
  // The window is freed here, also when an error passed: the level falls back with it.
}

void InstallServiceWindows(TZarnLogic& Logic, TDispensingOperations& Ops, TServiceWindowOptions Options) {
  TZarnLogic* logic = &Logic;
  const TFillAmountEntry entry = Options.AmountEntry;
  // The fill window for the operations uses the amount entry of the options, captured by value.
  Ops.SetFillWindow([entry](TZarnLogic* L, TCanister* c, bool bHidden) {
    return TFormFillCanister::FillCanister(L, c, bHidden, entry);
  });
  // The opener is shared with the stored callback, which keeps it alive; Logic is captured as a
  // pointer and must outlive Ops' use of the callback.
  auto opener = std::make_shared<TServiceWindowOpener>(std::move(Options));
  Ops.SetConfigurationWindow([logic, opener] { opener->Show(logic); });
}
