// The configuration window (TZarnServiceWindow): the page control with the general, canister,
// calibration, maintenance, plugins and print configuration pages shown by user level, the status
// bar with the hint of the control under the mouse and the level name (double click: login),
// the "Not connected to dispenser." notice, "Show below warning" and "&Close". One window exists
// at a time; it runs modally and ends the raised user level when it closes.
//
// Pages built by other units (calibration, print configuration) are handed in by page id in
// TServiceWindowOptions::Pages: the window creates them once in the page control's order and
// fills them whenever it is filled; their visibility follows the page rules.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <memory>

#include "FillCanisterLogic.h"
#include "ServiceWindowLogic.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QTabWidget;
class TDispensingOperations;
class TfraCanisters;
class TfraGeneral;
class TfraMaintenance;
class TfraPlugins;
class TZarnLogic;

// A page another unit builds.
struct TServicePageDef {
  // Makes the page (owned by the page control).
  std::function<QWidget*(QWidget* Parent, TZarnLogic* Logic)> Create;
  // Fills it (the window was opened, an Apply or a login changed the settings or the level).
  std::function<void(QWidget* Page, TZarnLogic* Logic)> Fill;
};

struct TServiceWindowOptions {
  // spCalibration and spPrint come from their own units; a page without a definition is left out.
  std::map<TServicePage, TServicePageDef> Pages;
  // The amount entry of the canister window (the value entry dialog); empty: the window's own.
  TFillAmountEntry AmountEntry;
  // The login dialog: true on OK with the new level (the current one is passed in as default).
  std::function<bool(QWidget* Parent, TUserLevel& Level)> Login;
};

class TZarnServiceWindow : public QDialog {
 public:
  static constexpr int MIN_WIDTH = 768;
  static constexpr int MIN_HEIGHT = 567;
  static constexpr int LEVEL_PANEL_WIDTH = 476;
  static constexpr int FONT_SIZE_PX = 13;
  // A desktop this small gets the window maximised.
  static constexpr int SMALL_DESKTOP_WIDTH = 800;
  static constexpr int SMALL_DESKTOP_HEIGHT = 600;

  explicit TZarnServiceWindow(TServiceWindowOptions Options = {}, QWidget* Parent = nullptr);
  // Ends the raised user level.
  ~TZarnServiceWindow() override;


  // Stores the logic and opens the general page for developers, else the canister page.
  void SetLogic(TZarnLogic* Value);
  // Page visibility, every page filled, the status bar; logs "UserLevel :<level>".
  void setData();

  TZarnServiceLogic& ServiceLogic() { return *FServiceLogic; }
  QWidget* Page(TServicePage p) const;
  bool PageShown(TServicePage p) const;
  TServicePage CurrentPage() const;
  void SelectPage(TServicePage p);
  TfraGeneral* General() const { return FGeneral; }
  TfraCanisters* Canisters() const { return FCanisters; }
  TfraMaintenance* Maintenance() const { return FMaintenance; }
  TfraPlugins* Plugins() const { return FPlugins; }
  QCheckBox* ShowBelowWarning() const { return cbxShowBelowWarning; }
  QLabel* NoDispenserLabel() const { return lblNoDispenser; }
  QLabel* HintPanel() const { return FHintPanel; }
  QLabel* LevelPanel() const { return FLevelPanel; }
  QPushButton* CircuitsButton() const { return btnCircuits; }
  // The level panel's double click: unsaved changes first, then the login.
  void Login();
  // Replaces the message boxes of the window's frames (tests answer them).
  void SetMessageHandlers(std::function<void(const QString&)> Show, std::function<bool(const QString&)> AskYesNo);

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void Build();
  void AddPage(TServicePage p, QWidget* w);
  void UpdateBelowWarning();
  void PlaceOnScreen();

  TServiceWindowOptions FOptions;
  TZarnLogic* FLogic = nullptr;
  std::unique_ptr<TZarnServiceLogic> FServiceLogic;
  QTabWidget* pcPages = nullptr;
  std::map<TServicePage, QWidget*> FPages;
  TfraGeneral* FGeneral = nullptr;
  TfraCanisters* FCanisters = nullptr;
  TfraMaintenance* FMaintenance = nullptr;
  TfraPlugins* FPlugins = nullptr;
  QPushButton* btnCircuits = nullptr;
  QPushButton* btnClose = nullptr;
  QLabel* lblNoDispenser = nullptr;
  QCheckBox* cbxShowBelowWarning = nullptr;
  QStatusBar* FStatusBar = nullptr;
  QLabel* FHintPanel = nullptr;
  QLabel* FLevelPanel = nullptr;
  bool FFilling = false;
};

// Opens the configuration window modally, one at a time. The program's opener lives in the
// logic's configuration-window callback (InstallServiceWindows).
class TServiceWindowOpener {
 public:
  explicit TServiceWindowOpener(TServiceWindowOptions Options = {}) : FOptions(std::move(Options)) {}
  TServiceWindowOpener(const TServiceWindowOpener&) = delete;
  TServiceWindowOpener& operator=(const TServiceWindowOpener&) = delete;
  // Opens the window modally unless this opener's window is open already.
  void Show(TZarnLogic* Logic);
  // The open window, or null.
  TZarnServiceWindow* Current() const { return FOpen; }

 private:
  TServiceWindowOptions FOptions;
  TZarnServiceWindow* FOpen = nullptr;
};

// Puts the windows into the program: the configuration window behind the logic's service
// window and the canister window behind every refill.
void InstallServiceWindows(TZarnLogic& Logic, TDispensingOperations& Ops, TServiceWindowOptions Options = {});
