// The manager's main window: a hidden window that owns the tray icon and its menu, creates and
// frees the dispensing logic, shows the splash while the logic starts and takes the requests
// of the logic and of a second program start (deferred start-up, service window, close) as
// queued calls. Without a system tray the small main window is shown instead.
#pragma once

#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "OrvaneTypes.h"

class QAction;
class QLabel;
class QMenu;
class TEventLoop;
class TZarnLogic;
class TZarnInstance;
class IPromptView;
class TFrmUserInteract;

class TFrmMain : public QWidget {
  Q_OBJECT
 public:
  static constexpr int FORM_WIDTH = 150;
  static constexpr int FORM_HEIGHT = 29;
  // The tray tip holds at most this many characters.
  static constexpr int TRAY_TIP_LENGTH = 64;
  // The splash stays this long after the start-up.
  static constexpr int SPLASH_CLOSE_DELAY_MS = 1000;
  // The tray icon file beside the program (optional: a drawn icon otherwise).
  static constexpr const char* ICON_FILE_NAME = "zarn.png";
  // Settings key of the one-time login's secret (section of the access codes).
  static constexpr const char* KEY_ONE_TIME_SECRET = "OneTimeSecret";

  // Builds the logic around the prompt window it is given (the program: settings file,
  // machine, operations).
  using TLogicFactory = std::function<std::unique_ptr<TZarnLogic>(std::unique_ptr<IPromptView>)>;

  TFrmMain(TEventLoop& Loop, const std::string& sIniFile, TLogicFactory Factory, const QStringList& Args);
  ~TFrmMain() override;

  // The window messages, as queued calls: deferred start-up (1026), service window (1028),
  // close command (1124).
  void PostStartupMsg();
  void ShowServiceWindowMsg(int w, int l);
  void CloseCommandMsg();

  void PostStartup();
  // PostStartup has run to its end (the logic started or failed).
  bool Started() const { return FStarted; }
  void ShowServiceWindow(int w, int l);
  void CloseCommand();
  // The end of the session or a termination signal: close without asking.
  void ExternalClose();
  void Icontray(QSystemTrayIcon::ActivationReason Reason);

  void SetTrayIconHint(const std::string& sHint);
  void StartZarnProcess();
  void StopZarnProcess();
  void SetBtnPressed(bool bPressed, TQIVBtn Btn);
  TZarnLogic* GetLogic() const { return FZarnLogic.get(); }
  TFrmUserInteract* UserInteract() const { return FUserInteract; }

  QMenu* MnuPopup() const { return FMenu; }
  QAction* miAbout() const { return FAbout; }
  QAction* miServiceWindowZarn() const { return FServiceZarn; }
  QAction* miShowServiceWindow() const { return FShowService; }
  QAction* miExit() const { return FExit; }
  QString TrayTip() const;
  bool TrayShown() const { return FTray != nullptr; }
  // 1 after a failed start; the program's exit status.
  int ExitCode() const { return FExitCode; }
  // The program has been asked to end (its loop ends once a running command has unwound).
  bool Closing() const { return FClosing; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  // Runs a request of a window event; an error goes to the logic's handler of errors that no
  // code caught (it must not pass through Qt).
  void Safely(const std::function<void()>& Work);
  void CheckBeforeStartup();
  void RunBeforeStartup();
  // A logic that cannot be made or started ends the program (exit status 1) with three log lines.
  void LogFailedStart(const std::string& sMessage);
  void WarnDefaultParameters();
  void OfferMorningProgram();
  void DoubleClick();
  void EndProgram(int ExitCode);

  TEventLoop& FLoop;
  std::string FIniFile;
  TLogicFactory FFactory;
  QStringList FArgs;
  std::unique_ptr<TZarnLogic> FZarnLogic;
  TFrmUserInteract* FUserInteract = nullptr;  // owned by the logic's prompt dialog
  QSystemTrayIcon* FTray = nullptr;
  QLabel* FStatus;
  QMenu* FMenu;
  QAction* FAbout;
  QAction* FServiceZarn;
  QAction* FShowService;
  QAction* FExit;
  QString FTitle;
  int FExitCode = 0;
  bool FClosing = false;
  bool FCloseQuery = true;
  bool FStarted = false;
};

// The configuration window's pages that other units build (calibration, print configuration)
// and its login, as the windowed program installs them.
struct TServiceWindowOptions;
TServiceWindowOptions ConfigurationPages(TEventLoop& Loop, TZarnLogic* Logic);

// The windowed manager: QApplication, main window and event loop until the program ends.
int RunZarnWindowed(int argc, char* argv[], TZarnInstance& Instance, const std::string& sIniFile);
