// The manager's main window and the windowed program (see MainFrm.h).
#include "MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTextStream>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "AboutFrm.h"
#include "CanInfo.h"
#include "DispensingOperations.h"
#include "Dispenser.h"
#include "FrmUserInteract.h"
#include "GeneralUtils.h"
#include "IniFile.h"
#include "InterfaceCodes.h"
#include "MaintenancePrograms.h"
#include "ORVANE_PROTOCOL.h"
#include "PathUtils.h"
#include "OrvaneUtils.h"
#include "PrintFrm.h"
#include "FZarnConfig.h"
#include "LabelPrograms.h"
#include "PrintDialogLogic.h"
#include "fraCalibratieSettings.h"
#include "fraPrint.h"
#include "QivNumberEdit.h"
#include "QivUnits.h"
#include "QivLogDlg.h"
#include "QivLogFunctions.h"
#include "QivMessageBox.h"
#include "QtEventLoop.h"
#include "SplashFrm.h"
#include "StrUtils.h"
#include "UserInteract.h"
#include "ZarnInstance.h"
#include "ZarnFacadeMachine.h"
#include "ZarnLogic.h"
#include "ZarnSettings.h"
#include "ZarnTermination.h"
#include "uPrint.h"
#include "uOneTimeLogin.h"

namespace {
const char* const SOURCE = "TFrmMain";
const char* const TITLE = "Zarn";
const char* const KEY_RUN_BEFORE_STARTUP = "RUN_BEFORE_STARTUP";
const char* const DEBUG_ARG = "debug";
constexpr int DRAWN_ICON_SIZE = 32;

// The tray icon: the icon file beside the program, or a drawn one when it is missing.
QIcon AppIcon() {
  const QString file = QString::fromStdString(getAppFolder() + TFrmMain::ICON_FILE_NAME);
  QIcon icon(file);
  if (QFile::exists(file) && !icon.pixmap(DRAWN_ICON_SIZE).isNull()) return icon;
  QPixmap pm(DRAWN_ICON_SIZE, DRAWN_ICON_SIZE);
  pm.fill(QColor(0, 0, 128));
  QPainter p(&pm);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(DRAWN_ICON_SIZE * 3 / 4);
  p.setFont(f);
  p.drawText(pm.rect(), Qt::AlignCenter, "Z");
  return QIcon(pm);
}

// Counts the section headers of that name in an ini file (names without regard to case).
int SectionHeaders(const std::string& sFile, const std::string& sSection) {
  QFile f(QString::fromStdString(sFile));
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
  const QString header = "[" + QString::fromStdString(sSection) + "]";
  int n = 0;
  QTextStream in(&f);
  while (!in.atEnd())
    if (in.readLine().trimmed().compare(header, Qt::CaseInsensitive) == 0) ++n;
  return n;
}
}  // namespace

// ---- creation (FormCreate) ----------------------------------------------------------------------

TFrmMain::TFrmMain(TEventLoop& Loop, const std::string& sIniFile, TLogicFactory Factory, const QStringList& Args)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint),
      FLoop(Loop),
      FIniFile(sIniFile),
      FFactory(std::move(Factory)),
      FArgs(Args),
      FTitle(tr(TITLE)) {
  setObjectName("TFrmMain");
  QApplication::setApplicationDisplayName(FTitle);
  setWindowTitle(FTitle);
  CheckBeforeStartup();
  RunBeforeStartup();

  setFixedSize(FORM_WIDTH, FORM_HEIGHT);
  FStatus = new QLabel(FTitle, this);
  FStatus->setObjectName("lblStatus");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(FStatus);

  FMenu = new QMenu(this);
  FMenu->setObjectName("MnuPopup");
  FAbout = FMenu->addAction(tr("About"), this, [this] { Safely([this] { TFrmAbout_NO_TRANS::Execute(FZarnLogic.get()); }); });
  FMenu->addSeparator();
  FServiceZarn = FMenu->addAction(tr("Dispenser maintenance"), this, [this] { ShowServiceWindowMsg(0, 0); });
  FShowService = FMenu->addAction(tr("Service"), this, [this] { ShowServiceWindowMsg(1, 0); });
  FMenu->addSeparator();
  FExit = FMenu->addAction(tr("&Close"), this, [this] {
    Log(ltDebug, "MnExitClick", "Close");
    close();
  });
  FAbout->setObjectName("miAbout");
  FServiceZarn->setObjectName("miServiceWindowZarn");
  FShowService->setObjectName("miShowServiceWindow");
  FExit->setObjectName("miExit");
  FServiceZarn->setEnabled(false);
  FShowService->setEnabled(false);
  // A right click on the tray icon closes the splash at once.
  connect(FMenu, &QMenu::aboutToShow, this, [] { DestroySplashForm(); });

  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    FTray = new QSystemTrayIcon(AppIcon(), this);
    FTray->setContextMenu(FMenu);
    FTray->setToolTip(FTitle);
    connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) { Icontray(r); });
    FTray->show();
  } else {
    // No notification area on this desktop: the small window keeps every action reachable.
    setWindowIcon(AppIcon());
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      const QRect r = s->availableGeometry();
      move(r.left(), r.bottom() + 1 - frameGeometry().height());
    }
    show();
  }
  Log(ltStatus, SOURCE, FTray ? "Tray icon shown" : "No system tray: main window shown");
  PostStartupMsg();
}

TFrmMain::~TFrmMain() {
  Log(ltDebug, SOURCE, "Application Destroy");
  FUserInteract = nullptr;
  FZarnLogic.reset();
  DestroySplashForm();
  if (FTray) FTray->hide();
}

void TFrmMain::CheckBeforeStartup() {
  std::string file;
  try {
    file = getFullDispenserFile();
  } catch (const std::exception&) {
    return;
  }
  if (SectionHeaders(file, C_GENERAL) < 2) return;
  const auto answer = TQivMessageBox::Ask(
      nullptr, QMessageBox::Question, FTitle,
      tr("The dispenser configuration file has two General sections. A double Genaral section can give "
         "dispense problems. Would you like to remove this double section?"),
      QMessageBox::Ok, QMessageBox::Ok);
  if (answer != QMessageBox::Ok) return;
  try {
    TMemIniFile ini(file);
    const auto values = ini.ReadSectionValues(C_GENERAL);
    ini.EraseSection(C_GENERAL);
    for (const auto& [key, value] : values) ini.WriteString(C_GENERAL, key, value);
    ini.UpdateFile();
    Log(ltStatus, SOURCE, "Double General section joined");
  } catch (const std::exception& e) {
    LogFmt(ltError, SOURCE, "Double General section not joined: %s", {e.what()});
  }
}

void TFrmMain::RunBeforeStartup() {
  const std::string sRun = getFromGeneralIni(KEY_RUN_BEFORE_STARTUP, "");
  if (sRun.empty()) return;
  const std::string path = getRootFolder() + sRun;
  if (!FileExists(path)) return;
  // Started on its own, without a shell; the program does not wait for it.
  if (!QProcess::startDetached(QString::fromStdString(path), {}))
    LogFmt(ltWarning, SOURCE, "%s could not be started", {path});
}

void TFrmMain::Safely(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const std::exception& e) {
    if (FZarnLogic) FZarnLogic->ApplicationException(e);
    else LogFmt(ltError, SOURCE, "Error: %s", {e.what()});
  } catch (...) {
    Log(ltError, SOURCE, "Unknown error");
  }
}

// ---- start-up (1026) ----------------------------------------------------------------------------

void TFrmMain::PostStartupMsg() {
  QMetaObject::invokeMethod(this, [this] { Safely([this] { PostStartup(); }); }, Qt::QueuedConnection);
}

void TFrmMain::PostStartup() {
  auto view = std::make_unique<TFrmUserInteract>(FTitle);
  TFrmUserInteract* window = view.get();
  try {
    FZarnLogic = FFactory(std::move(view));
  } catch (const std::exception& e) {
    LogFailedStart(e.what());
    return;
  }
  FUserInteract = window;
  FZarnLogic->SetTitle(TITLE);
  FZarnLogic->SetOnInfo([this](const std::string& s) { SetTrayIconHint(s); });
  FZarnLogic->SetOnStartProcess([this] { StartZarnProcess(); });
  FZarnLogic->SetOnStopProcess([this] { StopZarnProcess(); });
  FZarnLogic->SetOnCloseRequest([this] { CloseCommandMsg(); });
  FZarnLogic->SetOnTerminateApplication([this] { EndProgram(0); });
  TOneTimeLogin::theInstance().SetSecret(ReadAccessCodes(TMemIniFile(FIniFile)).OneTimeSecret);

  if ((FArgs.size() < 2 || FArgs.at(1).compare(DEBUG_ARG, Qt::CaseInsensitive) != 0) &&
      !FZarnLogic->Settings()->SilentMode())
    SplashForm();
  try {
    FZarnLogic->Initialize();
  } catch (const EDispenserCommand& e) {
    LogFailedStart(e.Message());
    return;
  } catch (const std::exception& e) {
    FZarnLogic->ApplicationException(e);
  }
  if (isSplashFormActive()) {
    FLoop.Sleep(SPLASH_CLOSE_DELAY_MS);
    DestroySplashForm();
  }
  Log(ltStatus, SOURCE, "Ready");
  struct TStarted {
    bool& b;
    ~TStarted() { b = true; }
  } started{FStarted};
  if (FClosing) return;
  WarnDefaultParameters();
  // Label printing is offered when the label program is installed.
  CheckPrintAvailable(*FZarnLogic);
  if (FClosing) return;
  OfferMorningProgram();
}

void TFrmMain::LogFailedStart(const std::string& sMessage) {
  Log(ltDebug, "Exception Message", sMessage);
  Log(ltDebug, "PostStartup", "ZarnLogic initialize failed.");
  Log(ltDebug, "PostStartup", "Application will be terminated.");
  DestroySplashForm();
  FStarted = true;
  EndProgram(1);
}

void TFrmMain::WarnDefaultParameters() {
  IZarnMachine* machine = FZarnLogic->Dispenser();
  TDispenser* facade = machine ? machine->DispenserFacade() : nullptr;
  if (!facade || !FZarnLogic->Initialized()) return;
  int used = 0;
  try {
    used = facade->getParameter(PAR_DEFAULT_PARAMS_USED, 0);
  } catch (const std::exception& e) {
    LogFmt(ltWarning, SOURCE, "Default parameter check failed: %s", {e.what()});
    return;
  }
  if (used != 1) return;
  Log(ltWarning, SOURCE, "The dispenser uses its default parameters");
  TQivMessageBox::Ask(nullptr, QMessageBox::Warning, FTitle,
                      tr("The dispenser is using its default parameters and may not work properly.\n\n"
                         "Please undo the changes made inside the dispenser, or contact the support of "
                         "the manufacturer."),
                      QMessageBox::Ok, QMessageBox::Ok);
}

void TFrmMain::OfferMorningProgram() {
  FZarnLogic->SetinMorningProgram(true);
  struct TClear {
    TZarnLogic& L;
    ~TClear() { L.SetinMorningProgram(false); }
  } clear{*FZarnLogic};
  TZarnSettings& s = *FZarnLogic->Settings();
  const TDateTime now = FLoop.Now();
  if (!s.RunMorningProgramNow(now) || s.SilentMode()) return;
  try {
    if (s.ForceMorningProgramNow(now)) {
      TQivMessageBox::Ask(nullptr, QMessageBox::Information, FTitle, tr("The morning program will be started."),
                          QMessageBox::Ok, QMessageBox::Ok);
      MaintenancePrograms::DoMorningProgram(*FZarnLogic);
    } else if (TQivMessageBox::Ask(nullptr, QMessageBox::Question, FTitle,
                                   tr("Would you like to run the morning program now?"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes) {
      MaintenancePrograms::DoMorningProgram(*FZarnLogic);
    } else {
      s.SetMorningProgramLastIgnored(now);
    }
    s.SaveToIni();
  } catch (const std::exception& e) {
    FZarnLogic->ApplicationException(e);
  }
}

// ---- status -------------------------------------------------------------------------------------

void TFrmMain::SetTrayIconHint(const std::string& sHint) {
  const QString tip = QString::fromStdString(defineIconString(sHint.empty() ? TITLE : sHint, TRAY_TIP_LENGTH));
  if (FTray) FTray->setToolTip(tip);
  FStatus->setText(tip);
  setToolTip(tip);
  if (isSplashFormActive() && FZarnLogic && !FZarnLogic->Settings()->SilentMode())
    SplashForm()->ShowStatus(sHint);
}

QString TFrmMain::TrayTip() const { return FTray ? FTray->toolTip() : toolTip(); }

void TFrmMain::StartZarnProcess() {
  FShowService->setEnabled(false);
  FAbout->setEnabled(false);
  FServiceZarn->setEnabled(false);
}

void TFrmMain::StopZarnProcess() {
  SetTrayIconHint(TITLE);
  if (!FZarnLogic) return;
  FShowService->setEnabled(true);
  FAbout->setEnabled(true);
  FServiceZarn->setEnabled(true);
}

void TFrmMain::SetBtnPressed(bool bPressed, TQIVBtn Btn) {
  if (FZarnLogic) FZarnLogic->SetBtnPressed(bPressed, Btn);
}

// ---- tray icon and small window (1025) ----------------------------------------------------------

void TFrmMain::Icontray(QSystemTrayIcon::ActivationReason Reason) {
  if (Reason == QSystemTrayIcon::DoubleClick) DoubleClick();
  else if (Reason == QSystemTrayIcon::Context) DestroySplashForm();
}

void TFrmMain::DoubleClick() {
  if (FZarnLogic && FZarnLogic->Busy()) return;
  if (!FShowService->isEnabled()) return;
  // Ctrl+Alt+Shift held: the service window after a login, as the "Service" item.
  const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
  if ((QGuiApplication::queryKeyboardModifiers() & chord) == chord) ShowServiceWindowMsg(1, 0);
  else ShowServiceWindowMsg(0, 0);
}

void TFrmMain::mouseDoubleClickEvent(QMouseEvent*) { DoubleClick(); }

void TFrmMain::contextMenuEvent(QContextMenuEvent* e) {
  DestroySplashForm();
  FMenu->exec(e->globalPos());
}

// ---- service window (1028) ----------------------------------------------------------------------

void TFrmMain::ShowServiceWindowMsg(int w, int l) {
  QMetaObject::invokeMethod(this, [this, w, l] { Safely([this, w, l] { ShowServiceWindow(w, l); }); },
                            Qt::QueuedConnection);
}

void TFrmMain::ShowServiceWindow(int w, int l) {
  (void)l;  // the developer level is never given without a login
  if (!FZarnLogic || FClosing) return;
  TZarnSettings& s = *FZarnLogic->Settings();
  // The level a login gives lasts as long as the window it was given for: afterwards the level
  // goes back to what it was, also when the window ends with an error.
  struct TLevelRestore {
    TZarnSettings& S;
    TUserLevel Level;
    ~TLevelRestore() { S.SetCurrentUserLevel(Level); }
  } restore{s, s.CurrentUserLevel()};
  if (w == 1) {
    std::string password;
    if (!QivLoginDialog(password, FLoop.Now())) return;
    TUserLevel level = TOneTimeLogin::theInstance().getUserLevel(password);
    if (level == ulUnknown) level = s.UserLevelForCode(password, ulOperator);
    std::fill(password.begin(), password.end(), '\0');
    s.SetCurrentUserLevel(level);
  }
  FZarnLogic->DoShowServiceWindow();
}

// ---- closing (1124, close query) ----------------------------------------------------------------

void TFrmMain::CloseCommandMsg() {
  QMetaObject::invokeMethod(this, [this] { Safely([this] { CloseCommand(); }); }, Qt::QueuedConnection);
}

void TFrmMain::CloseCommand() {
  FCloseQuery = false;
  close();
}

void TFrmMain::ExternalClose() { CloseCommand(); }

void TFrmMain::closeEvent(QCloseEvent* e) {
  const bool bBusy = FZarnLogic && FZarnLogic->Dispenser() && FZarnLogic->Busy();
  if (bBusy && FCloseQuery && !FZarnLogic->Settings()->SilentMode() &&
      TQivMessageBox::Ask(this, QMessageBox::Question, FTitle, tr("Would you like to close the Zarn?"),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
    e->ignore();
    return;
  }
  e->accept();
  EndProgram(FExitCode);
}

void TFrmMain::EndProgram(int ExitCode) {
  FExitCode = ExitCode;
  FClosing = true;
  // A running command is cancelled and a waiting prompt answers Abort; the loop ends once the
  // command has unwound.
  if (FZarnLogic) FZarnLogic->RequestTerminate();
  FLoop.Quit();
  // A question still open (a warning at start-up, the login) is answered with its escape
  // button, so that the loop can end.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dlg = qobject_cast<QDialog*>(w); dlg && dlg->isVisible()) dlg->reject();
}

// ---- the program --------------------------------------------------------------------------------

namespace {

// The print configuration page with the page logic it edits (made again whenever the window
// fills itself, so it shows the stored settings and the printers of now).
class TPrintPageHost : public QWidget {
 public:
  TPrintPageHost(QWidget* Parent, TEventLoop& Loop) : QWidget(Parent), FLoop(Loop) {
    FLayout = new QVBoxLayout(this);
    FLayout->setContentsMargins(0, 0, 0, 0);
  }
  void Fill(TZarnLogic* Logic) {
    if (!Logic || !Logic->Settings()) return;
    delete FFrame;
    FFrame = nullptr;
    TZarnSettings& s = *Logic->Settings();
    FPageLogic = std::make_unique<TPrintPageLogic>(s, TPrint::Layouts(TPrint::LabelsFolder()),
                                                   ListPrinters(FLoop, s.PrinterListProgram()));
    FFrame = new TfraPrint(*FPageLogic, this);
    FLayout->addWidget(FFrame);
  }

 private:
  TEventLoop& FLoop;
  QVBoxLayout* FLayout = nullptr;
  TfraPrint* FFrame = nullptr;
  std::unique_ptr<TPrintPageLogic> FPageLogic;
};

}  // namespace

// The pages of the configuration window that other units build, and its login.
TServiceWindowOptions ConfigurationPages(TEventLoop& Loop, TZarnLogic* Logic) {
  TServiceWindowOptions o;
  o.Pages[spCalibration] = {
      [](QWidget* Parent, TZarnLogic*) -> QWidget* { return new TfraCalibrationSettings(Parent); },
      [](QWidget* Page, TZarnLogic* Logic) { static_cast<TfraCalibrationSettings*>(Page)->Initialize(Logic); }};
  o.Pages[spPrint] = {
      [&Loop](QWidget* Parent, TZarnLogic*) -> QWidget* { return new TPrintPageHost(Parent, Loop); },
      [](QWidget* Page, TZarnLogic* Logic) { static_cast<TPrintPageHost*>(Page)->Fill(Logic); }};
  // The same login as the main window's "Service": a one-time code or an access code; any other
  // text keeps the level.
  o.Login = [&Loop, Logic](QWidget*, TUserLevel& Level) {
    std::string password;
    if (!QivLoginDialog(password, Loop.Now())) return false;
    TUserLevel level = TOneTimeLogin::theInstance().getUserLevel(password);
    if (level == ulUnknown) level = Logic->Settings()->UserLevelForCode(password, Level);
    std::fill(password.begin(), password.end(), '\0');
    Level = level;
    return true;
  };
  return o;
}

int RunZarnWindowed(int argc, char* argv[], TZarnInstance& Instance, const std::string& sIniFile) {
  QApplication app(argc, argv);
  // Dialogs and the splash come and go; the program ends only through its main window.
  QApplication::setQuitOnLastWindowClosed(false);
  TQtEventLoop loop;
  std::atomic<TZarnLogic*> current{nullptr};  // also read by the termination watchdog
  // Errors that no code caught, in timers as in window events, go to the logic's handler.
  loop.SetOnException([&current](const std::exception& e) {
    if (TZarnLogic* logic = current) logic->ApplicationException(e);
    else LogFmt(ltError, SOURCE, "Error: %s", {e.what()});
  });
  TQtPrintDialog printDialog;
  auto factory = [&loop, &current, &printDialog, sIniFile](std::unique_ptr<IPromptView> view) {
    // Settings are needed for the colorant display variant of the canister model.
    auto probe = CreateIniBased<TZarnSettings>(-1, sIniFile);
    const int variant = probe->ColorantDisplayVariant();
    probe.reset();
    auto logic = std::make_unique<TZarnLogic>(sIniFile, loop, FacadeMachineFactory(loop, variant), std::move(view));
    auto operations = std::make_unique<TDispensingOperations>(logic.get());
    // A weight typed by hand (a calibration without a scale) comes from the value entry dialog;
    // a text that is no number is asked for again.
    operations->SetValueEntry([](const std::string& sCaption, const std::string& sText, bool bNegAllowed,
                                 int Digits, double& rValue) {
      for (;;) {
        try {
          return TDlgNumberEdit::Execute(sCaption, sText, bNegAllowed, Digits, rValue);
        } catch (const EConvertError&) {
        }
      }
    });
    InstallServiceWindows(*logic, *operations, ConfigurationPages(loop, logic.get()));
    logic->SetOperations(std::move(operations));
    logic->SetCanInfo(&gCanInfo());
    logic->SetPrintDialog(&printDialog);
    current = logic.get();
    return logic;
  };
  TFrmMain frm(loop, sIniFile, factory, QApplication::arguments());
  // SIGTERM/SIGINT arrive on the instance's helper thread: the window closes on the loop's
  // thread, and a program held in a long library call is ended hard after a grace period.
  TZarnTermination termination(
      loop, [&frm](int) { frm.ExternalClose(); },
      [&current] {
        if (TZarnLogic* logic = current) logic->EmergencyEnd();
      });
  Instance.StartListening(
      loop,
      [&] {
        Log(ltStatus, SOURCE, "Service window requested");
        frm.ShowServiceWindowMsg(0, 0);
      },
      [&termination](int sig) { termination.Signal(sig); });
  loop.Run();
  termination.Ended();
  Instance.Stop();
  current = nullptr;
  return frm.ExitCode();
}
