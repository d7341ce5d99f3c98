// Main window of the backup tool (see FrmMain.h).
#include "FrmMain.h"

#include <QApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "QivAsciiLog.h"

namespace {
const QColor FORM_COLOR(0xFF, 0xFF, 0xE1);  // light yellow
const QColor TEXT_COLOR(0x00, 0x00, 0xC0);  // blue
constexpr int LOGO_SIZE = 56;
constexpr int DESCRIPTION_LINES = 6;

// Converts std::string to QString, reading the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The tool's logo: a blue disc with the initial.
QPixmap Logo() {
  // The pixmap starts transparent so the window colour shows around the disc.
  QPixmap pixmap(LOGO_SIZE, LOGO_SIZE);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(TEXT_COLOR);
  p.setPen(Qt::NoPen);
  // The disc is inset by 2 pixels so its antialiased edge is not clipped.
  p.drawEllipse(2, 2, LOGO_SIZE - 4, LOGO_SIZE - 4);
  QFont font = p.font();
  font.setBold(true);
  // The initial is drawn at half the logo's size, in the window colour, centred on the disc.
  font.setPixelSize(LOGO_SIZE / 2);
  p.setFont(font);
  p.setPen(FORM_COLOR);
  p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Y"));
  return pixmap;
}
}  // namespace

// The save's questions as the window's dialogs.
class TSFTMainform::TDialogUi : public IYorbexSaveUi {
 public:
  explicit TDialogUi(TSFTMainform& form) : m_Form(form) {}
  void ShowMessage(const std::string& text) override {
    // The text passes through tr at runtime, so it is translated only when that exact text is in
    // the catalogue; otherwise it is shown as given.
    QMessageBox::information(&m_Form, QApplication::applicationName(), TSFTMainform::tr(text.c_str()));
  }
  bool Confirm(const std::string& text) override {
    // Ok is the default button; only an explicit Ok returns true, while Cancel, Escape or closing
    // the box return false.
    return QMessageBox::question(&m_Form, QApplication::applicationName(), TSFTMainform::tr(text.c_str()),
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
  }
  std::string ChooseTarget(const std::string& archive) override {
    QFileDialog dialog(&m_Form, TSFTMainform::tr("Save backup"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("zip"));
    dialog.setNameFilters({TSFTMainform::tr("ZIP files (*.zip)"), TSFTMainform::tr("All files (*)")});
    // The proposed archive path is preselected as the file name.
    dialog.selectFile(Q(archive));
    // Cancel or an empty selection returns "", which tells the caller that no target was chosen.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
  }
  void Status(const std::string& text) override { m_Form.statusBar()->showMessage(Q(text)); }

 private:
  TSFTMainform& m_Form;
};

TSFTMainform::TSFTMainform(TYorbexLogic& logic, QWidget* parent) : QMainWindow(parent), m_Logic(logic) {
  setObjectName(QStringLiteral("SFTMainform"));
  setWindowTitle(tr("FENDRAL Vaxel 3xx series Yorbex"));
  QPalette pal = palette();
  // The colours come from the palette, and autoFillBackground makes the window paint its
  // background with it.
  pal.setColor(QPalette::Window, FORM_COLOR);
  pal.setColor(QPalette::WindowText, TEXT_COLOR);
  pal.setColor(QPalette::ButtonText, TEXT_COLOR);
  setPalette(pal);
  setAutoFillBackground(true);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  // Top panel
  auto* title = new QLabel(tr("Yorbex"), central);
  QFont titleFont = title->font();
  // Doubles the default point size for the title.
  titleFont.setPointSize(titleFont.pointSize() * 2);
  titleFont.setBold(true);
  title->setFont(titleFont);
  auto* top = new QHBoxLayout;
  // Stretch factor 1 lets the title take the free width and pushes the logo to the right edge.
  top->addWidget(title, 1);
  auto* logo = new QLabel(central);
  logo->setPixmap(Logo());
  top->addWidget(logo);
  layout->addLayout(top);

  // Middle panel
  layout->addWidget(new QLabel(tr("Description"), central));
  mmoDescription = new QPlainTextEdit(central);
  mmoDescription->setObjectName(QStringLiteral("mmoDescription"));
  // The height is fixed to six lines of the current font.
  mmoDescription->setFixedHeight(mmoDescription->fontMetrics().lineSpacing() * DESCRIPTION_LINES);
  layout->addWidget(mmoDescription);

  // Bottom panel
  auto* form = new QFormLayout;
  // Creates the edit under central, stores it in the member passed by reference and adds a
  // labelled row, so each member is set before the customer data is loaded below.
  auto field = [&](QLineEdit*& edit, const char* name, const QString& label, const QString& hint) {
    edit = new QLineEdit(central);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setToolTip(hint);
    form->addRow(label, edit);
  };
  field(edtCompanyName, "edtCompanyName", tr("Company"), tr("Define the company name"));
  field(edtContact, "edtContact", tr("Contact person"), tr("Define the name of the contact person"));
  field(edtTelephone, "edtTelephone", tr("Telefon"), tr("Define the telephone number of the contact person"));
  field(edtEMail, "edtEMail", tr("E-Mail"), tr("Define the email address of the contact person"));
  field(EditSerialNumber, "EditSerialNumber", tr("Serial number"), tr("Define the serial number"));
  layout->addLayout(form);

  btnSave = new QPushButton(tr("Save..."), central);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setToolTip(tr("Save all dispenser communication and settings to a zip file"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnSave);
  layout->addLayout(buttons);
  connect(btnSave, &QPushButton::clicked, this, &TSFTMainform::btnSaveClick);

  setCentralWidget(central);
  statusBar()->setSizeGripEnabled(false);

  // Only the five line edits start from the customer data; the description box starts empty, and
  // only FieldsToLogic writes it back.
  const TCustomerData& c = m_Logic.Customer;
  edtCompanyName->setText(Q(c.CompanyName));
  edtContact->setText(Q(c.Contact));
  edtTelephone->setText(Q(c.Telephone));
  edtEMail->setText(Q(c.EMail));
  EditSerialNumber->setText(Q(c.SerialNumber));

  // A fixed dialog-style window.
  resize(460, sizeHint().height());
  // The window takes a width of 460 and the height its layout asks for, then is fixed so it cannot
  // be resized.
  setFixedSize(size());
}

TSFTMainform::~TSFTMainform() = default;

void TSFTMainform::FieldsToLogic() {
  TCustomerData& c = m_Logic.Customer;
  c.Description = mmoDescription->toPlainText().toStdString();
  c.CompanyName = edtCompanyName->text().toStdString();
  c.Contact = edtContact->text().toStdString();
  c.Telephone = edtTelephone->text().toStdString();
  c.EMail = edtEMail->text().toStdString();
  c.SerialNumber = EditSerialNumber->text().toStdString();
}

void TSFTMainform::btnSaveClick() {
  // The button stays disabled for the whole save, so no second save can start while events are
  // processed during status updates.
  btnSave->setEnabled(false);
  // The fields are copied into the logic first, so the save sees the current text.
  FieldsToLogic();
  TDialogUi dialogs(*this);
  // A save UI set on the form replaces the dialogs; otherwise the local dialogs serve, and they
  // live only for this call.
  IYorbexSaveUi& ui = m_SaveUi ? *m_SaveUi : dialogs;
  // Status texts show while the save runs in this thread.
  struct TPumpingUi : IYorbexSaveUi {
    TPumpingUi(IYorbexSaveUi& inner, TSFTMainform& form) : inner(inner), form(form) {}
    void ShowMessage(const std::string& t) override { inner.ShowMessage(t); }
    bool Confirm(const std::string& t) override { return inner.Confirm(t); }
    std::string ChooseTarget(const std::string& a) override { return inner.ChooseTarget(a); }
    void Status(const std::string& t) override {
      form.statusBar()->showMessage(Q(t));
      inner.Status(t);
      // The save runs on the GUI thread, so processing pending non-input events here lets the
      // status bar repaint between steps while user input waits.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    IYorbexSaveUi& inner;
    TSFTMainform& form;
  } pumping(ui, *this);
  // Only soFailed shows the error; any other result leaves the last status text.
  if (m_Logic.Save(pumping) == soFailed) statusBar()->showMessage(tr("Backup failed: %1").arg(Q(m_Logic.Error())));
  btnSave->setEnabled(true);
}

int RunMainWindow(int argc, char* argv[], TYorbexLogic& logic, const std::vector<std::string>& running) {
  // The application object must exist before any message box is shown.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Yorbex"));
  for (const std::string& name : running) {
    const QString text = TSFTMainform::tr("The %1 is still running. First close the %1.").arg(Q(name));
    // For each program still running, Ok returns 0 without opening a window, and Ignore moves on
    // to the next name; after the last name the window opens.
    if (QMessageBox::information(nullptr, QApplication::applicationName(), text, QMessageBox::Ok | QMessageBox::Ignore,
                                 QMessageBox::Ok) == QMessageBox::Ok)
      return 0;
  }
  TSFTMainform form(logic);
  form.show();
  g_Log.Write(ltStatus, "TSFTMainform", "Main window shown");
  // Runs the event loop until the application quits and returns its exit code.
  return QApplication::exec();
}
