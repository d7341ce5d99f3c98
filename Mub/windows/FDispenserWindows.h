// The device library's windows on Qt Widgets: the service window, the position, emergency-stop
// and progress windows. Each falls back to the headless form while the host has no toolkit
// application; the service window makes one for its run when the host has none.
#pragma once

#include <memory>

#include "DispenserWindows.h"

class TFormNotStop;

class TQtDispenserWindows : public TDispenserWindows {
 public:
  explicit TQtDispenserWindows(TEventLoop& loop);
  ~TQtDispenserWindows() override;

  void PositionExecute(TQivAscii& executor, const std::string& command, int top, int left,
                       std::string& answer) override;
  void NotStopInteract(TQivCommunication& port, std::function<bool()> portBusy = {}) override;
  void NotStopCheck(TQivCommunication* port) override;
  void NotStopRelease(TQivCommunication* port) override;
  void Beep() override;
  int ShowServiceWindow(TDispenser& dispenser, int userLevel) override;
  void ShowProgress(const std::string& text) override;
  void CloseProgress() override;
  std::shared_ptr<void> EnterWindowSession() override;

  // The emergency-stop window while one exists (tests look at it).
  TFormNotStop* NotStopForm() const;

 private:
  // A toolkit application of the host or of this library's window session exists.
  static bool HasApplication();
  void SyncNotStop();
  void DropWindows();

  struct TState;
  std::unique_ptr<TState> m_State;
};

// A display the toolkit can use: QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY is set.
bool MubDisplayAvailable();
