// The progress window of the device library: one line of text while the service window starts.
#pragma once

#include <QDialog>

class QLabel;
class QTimer;

class TFrmSimpleSplash : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmSimpleSplash(QWidget* parent = nullptr);
  // Centred on the host's main window when it shows one, else on the screen.
  void ShowCentred();
  void ShowStatus(const QString& text);
  QString Text() const;

 private:
  QLabel* m_Label = nullptr;
  QTimer* m_Timer = nullptr;
};

// Pause before the progress window goes, so that its last line can be read.
constexpr int SIMPLE_SPLASH_CLOSE_DELAY_MS = 1000;
// The one progress window of the process: created on first use, freed by DestroySimpleSplashForm.
TFrmSimpleSplash* SimpleSplashForm();
bool SimpleSplashExists();
// wait false: the pause before freeing is left out (when the whole window session ends).
void DestroySimpleSplashForm(bool wait = true);
