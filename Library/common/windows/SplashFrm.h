// The splash window of the window programs: shown while a program starts, with status lines;
// one instance, reached through SplashForm.
#pragma once

#include <QWidget>
#include <string>

class QLabel;
class QPlainTextEdit;

// The company and web-address texts of the splash and about windows.
inline constexpr const char* COMPANY_NAME_TEXT = "Orvane";
inline constexpr const char* WEB_ADDRESS_TEXT = "www.orvane.com";
// The logo picture beside the program (optional: without it the company name is shown).
inline constexpr const char* LOGO_FILE_NAME = "logo.png";

class TFrmSplash : public QWidget {
  Q_OBJECT
 public:
  static constexpr int FORM_WIDTH = 400;
  static constexpr int FORM_HEIGHT = 264;

  TFrmSplash();
  // Puts the text into the status memo (scroll bar only when needed), brings the window to the
  // front and processes pending events.
  void ShowStatus(const std::string& sStatus);
  QString StatusText() const;

 private:
  void updateScreen();
  QLabel* lblLogo;
  QPlainTextEdit* mmoText;
  QLabel* LabelCompany;
  QLabel* LabelURL;
};

// The logo as a picture label or, when the file is missing or unreadable, the company name.
void SetLogoOrCompanyName(QLabel* Label);

// Creates the splash on first use, shows it centred and processes pending events.
TFrmSplash* SplashForm();
void DestroySplashForm();
bool isSplashFormActive();
