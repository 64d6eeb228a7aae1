// The window's controls, with the captions, values, ranges and looks they start with.
#include "TfrmModule.h"

#include <QApplication>
#include <QPainter>
#include <QTabBar>

namespace vm430 {

namespace {

// The window's fixed client size. The inner width, 666 - 2 * 8 = 650, is the span of every
// full-width control, from x 8 to 658.
constexpr int kClientWidth = 666;
constexpr int kClientHeight = 687;
constexpr int kMargin = 8;
constexpr int kInnerWidth = kClientWidth - 2 * kMargin;

const QColor kSkyBlue(166, 202, 240);
const QColor kYellow(255, 255, 0);
// Both defaults are 16 characters long, the most that Edit lets a user type.
constexpr const char* kDefaultUserPin = "3917505826473158";
constexpr const char* kDefaultUserData = "2744181061244096";
// Passed as it stands to the open dialog's Filter, which OpenDialog::Execute hands to
// FileDialog::PickFile.
constexpr const char* kFirmwareFilter = "Firmware files (*.ZFW)|*.ZFW";

// Read at the moment a panel is built: the value panels take the style's highlight colour then,
// and a later palette change does not reach them.
QColor HighlightColour() {
    return QApplication::palette().color(QPalette::Highlight);
}

// The family asked for when it is installed, else the closest font of the same kind; glyphs
// the chosen font lacks (Chinese) come from another font that has them.
QFont Font(QStringList families, QFont::StyleHint kind, int pixelSize, bool bold) {
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(kind);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The pictures of the two Chinese language buttons: the words in red, drawn with a font that
// has the glyphs.
QPixmap LanguagePicture(const QString& words) {
    const QFont font =
        Font({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK TC"),
              QStringLiteral("Microsoft JhengHei")},
             QFont::SansSerif, 24, false);
    // The picture is 4 pixels wider and 2 taller than the text, so a text 48 wide and 32 high
    // gives 52 by 34, and the centred glyphs keep a margin. Its transparent fill lets the button
    // face show around them.
    const QFontMetrics metrics(font);
    QPixmap picture(metrics.horizontalAdvance(words) + 4, metrics.height() + 2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(QColor(255, 0, 0));
    painter.drawText(picture.rect(), Qt::AlignCenter, words);
    return picture;
}

QPushButton* Button(QWidget* parent, const QString& caption, const QRect& geometry) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(geometry);
    // As on Windows: Enter presses the button that has the focus.
    button->setAutoDefault(true);
    return button;
}

QLabel* Label(QWidget* parent, const QString& caption, const QRect& geometry,
              Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new QLabel(caption, parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    return label;
}

QLineEdit* Edit(QWidget* parent, const QString& text, const QRect& geometry) {
    auto* edit = new QLineEdit(text, parent);
    edit->setMaxLength(16);
    edit->setGeometry(geometry);
    return edit;
}

Panel* ValuePanel(QWidget* parent, const QString& caption, const QRect& geometry) {
    auto* panel = new Panel(parent, caption, kYellow, HighlightColour(), 19);
    panel->setGeometry(geometry);
    return panel;
}

// Every bar gets a large step of 100; the number before the geometry is the starting position, not
// a step.
ScrollBar* HorizontalBar(QWidget* parent, int min, int max, int position, const QRect& geometry) {
    auto* bar = new ScrollBar(parent, min, max, 100, position);
    bar->setGeometry(geometry);
    return bar;
}

}  // namespace

// The members are built from the platform parameter: session shares its ports, clock, pump and
// random source, and inputBlock_ blocks this window through the same pump.
TfrmModule::TfrmModule(Platform platform, AppState& state)
    : QWidget(nullptr),
      platform(platform),
      state(state),
      session(platform.ports, platform.clock, platform.pump, platform.random),
      odFile(platform.fileDialog, QString::fromLatin1(kFirmwareFilter)),
      inputBlock_(*this, platform.pump) {
    setObjectName(QStringLiteral("frmModule"));
    setWindowTitle(QStringLiteral("VM430-QA7 Tools"));
    // Controls that set no font of their own inherit this 16-pixel bold one.
    setFont(Font({QStringLiteral("MS Sans Serif")}, QFont::SansSerif, 16, true));
    setFixedSize(kClientWidth, kClientHeight);
    // Order matters here. BuildTop makes pcDefault, which the three pages add their tabs to, and
    // the handlers connect only once every control exists. FormCreate comes last because it reads
    // the settings into state and selects tsParameter.
    BuildTop();
    BuildParameterPage();
    BuildFirmwarePage();
    BuildUserPage();
    BuildBottom();
    ConnectHandlers();
    FormCreate();
}

void TfrmModule::BuildTop() {
    // This caption is replaced by FormShow's translated one when the window is first shown.
    pnMsg = new Panel(this, QStringLiteral("Start Scan Module"), Qt::white, kActiveCaption, 16);
    pnMsg->setGeometry(kMargin, kMargin, kInnerWidth, 48);
    // The lamp is a child of the message panel. At x 650 - 40 = 610 it leaves 8 pixels to the
    // panel's right edge, and at y 8 with a height of 32 it sits centred in the 48-pixel panel.
    shComm = new LampShape(pnMsg, kLampRed);
    shComm->setGeometry(kInnerWidth - 40, 8, 32, 32);

    pnSerial = new Panel(this, QStringLiteral("S/N : ________"), kYellow, HighlightColour(), 24);
    pnSerial->setGeometry(kMargin, 62, 250, 44);
    pnVersion =
        new Panel(this, QStringLiteral("VER : ________________"), kYellow, HighlightColour(), 24);
    // A width of 666 - 8 - 266 = 392 puts the right edge at 658, in line with the full-width
    // controls.
    pnVersion->setGeometry(266, 62, kClientWidth - kMargin - 266, 44);

    btnScan = Button(this, QStringLiteral("&Scan Module"), QRect(kMargin, 114, kInnerWidth, 44));
    // Drawn as the default button. Separately, keyPressEvent sends it any Enter that no other
    // button took.
    btnScan->setDefault(true);

    gbDefault = new QGroupBox(this);
    gbDefault->setGeometry(kMargin, 164, kInnerWidth, 412);
    pcDefault = new QTabWidget(gbDefault);
    // Inset 8 pixels inside the group box: 650 - 16 = 634 wide and 412 - 16 = 396 high.
    pcDefault->setGeometry(8, 8, kInnerWidth - 16, 396);
    // Tabs drawn as flat buttons: the chosen one looks pressed.
    pcDefault->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab { border: 1px solid palette(mid); border-radius: 2px; padding: 6px 16px;"
        " margin: 2px 4px 4px 0px; background: palette(button); }"
        "QTabBar::tab:selected { background: palette(mid); border-style: inset; }"));
}

void TfrmModule::BuildParameterPage() {
    // Made without a parent; addTab hands the page to the tab widget, which then owns it.
    tsParameter = new QWidget;
    pcDefault->addTab(tsParameter, QStringLiteral("Parameter Setting"));
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

    // Both rows share four columns: captions at 8..188, bars at 196..458, value panels at 468..558
    // and units at 566..616.
    lblExciterDelay = Label(tsParameter, QStringLiteral("Delay :"), QRect(8, 24, 180, 32), right);
    sbExciterDelay = HorizontalBar(tsParameter, 10, 250, 30, QRect(196, 28, 262, 24));
    pnExciterDelay = ValuePanel(tsParameter, QStringLiteral("300"), QRect(468, 22, 90, 36));
    lbMs = Label(tsParameter, QStringLiteral("ms"), QRect(566, 24, 50, 32));

    lblExciterID = Label(tsParameter, QStringLiteral("ID :"), QRect(8, 80, 180, 32), right);
    // The ID range ends at 65535, the largest value four hex digits hold, which matches the width
    // of its panel's 0001.
    sbExciterID = HorizontalBar(tsParameter, 1, 65535, 30, QRect(196, 84, 262, 24));
    pnExciterID = ValuePanel(tsParameter, QStringLiteral("0001"), QRect(468, 78, 90, 36));
    Label2 = Label(tsParameter, QStringLiteral("Hex"), QRect(566, 80, 50, 32));

    chkExciterEn = new QCheckBox(QStringLiteral("Enabled"), tsParameter);
    chkExciterEn->setGeometry(196, 134, 262, 32);
    // Nothing reads it; it stands under the ID panel, in the column of the values.
    edExciterID = new QLineEdit(QStringLiteral("0001"), tsParameter);
    edExciterID->setObjectName(QStringLiteral("edExciterID"));
    edExciterID->setMaxLength(4);
    edExciterID->setGeometry(468, 134, 90, 32);

    // Two 290-pixel buttons with a 16-pixel gap between them, at 16..306 and 322..612.
    btnSetExciter = Button(tsParameter, QStringLiteral("Set Exciter"), QRect(16, 200, 290, 48));
    btnSetFactory = Button(tsParameter, QStringLiteral("Set Factory"), QRect(322, 200, 290, 48));
}

void TfrmModule::BuildFirmwarePage() {
    tsFirmware = new QWidget;
    pcDefault->addTab(tsFirmware, QStringLiteral("Update Firmware"));

    btnFile = Button(tsFirmware, QStringLiteral("Firmware Files"), QRect(16, 24, 230, 44));
    edFile = new QLineEdit(tsFirmware);
    edFile->setGeometry(256, 30, 356, 32);
    // Read-only: the user cannot type a file name here.
    edFile->setReadOnly(true);
    QPalette colours = edFile->palette();
    colours.setColor(QPalette::Base, kSkyBlue);
    edFile->setPalette(colours);

    pbFirmware = new QProgressBar(tsFirmware);
    pbFirmware->setGeometry(16, 96, 596, 32);
    pbFirmware->setRange(0, 100);
    pbFirmware->setValue(0);
    pbFirmware->setTextVisible(false);

    btnFirmware = Button(tsFirmware, QStringLiteral("Firmware Update"), QRect(16, 156, 596, 48));
    // Starts disabled, so no update can begin until the button is enabled.
    btnFirmware->setEnabled(false);
}

void TfrmModule::BuildUserPage() {
    tsUser = new QWidget;
    pcDefault->addTab(tsUser, QStringLiteral("User Data"));
    // Both PIN edits start with the same default.
    const QString pin = QString::fromLatin1(kDefaultUserPin);

    lblUserBank = Label(tsUser, QStringLiteral("Bank :"), QRect(16, 14, 76, 32));
    // Banks run from 0 to 16 and the bar starts at 1; the panel's 00 is only its first caption.
    sbUserBank = HorizontalBar(tsUser, 0, 16, 1, QRect(100, 18, 200, 24));
    // Unlike the value panels, this one takes the window's own text and background colours, as
    // they stand when it is built.
    pnUserBank = new Panel(tsUser, QStringLiteral("00"), palette().color(QPalette::WindowText),
                           palette().color(QPalette::Window), 16);
    pnUserBank->setGeometry(310, 12, 90, 36);

    lblUserPIN = Label(tsUser, QStringLiteral("PIN :"), QRect(16, 60, 76, 32));
    edUserPIN = Edit(tsUser, pin, QRect(100, 60, 200, 32));
    edUserData = Edit(tsUser, QString::fromLatin1(kDefaultUserData), QRect(310, 60, 200, 32));
    btnWriteUser = Button(tsUser, QStringLiteral("Write User Data"), QRect(16, 104, 290, 40));
    btnUserClear = Button(tsUser, QStringLiteral("Clear User Data"), QRect(322, 104, 290, 40));

    Label1 = Label(tsUser, QStringLiteral("PIN :"), QRect(16, 156, 76, 32));
    edUserSetPIN = Edit(tsUser, pin, QRect(100, 156, 200, 32));
    btnUserPIN = Button(tsUser, QStringLiteral("Set User PIN"), QRect(322, 154, 290, 40));

    lstUserData = new QListWidget(tsUser);
    lstUserData->setGeometry(16, 204, 290, 136);
    const QFont listFont = Font({QStringLiteral("Courier New")}, QFont::TypeWriter, 13, true);
    lstUserData->setFont(listFont);
    lstPexoraData = new QListWidget(tsUser);
    lstPexoraData->setGeometry(322, 204, 290, 136);
    lstPexoraData->setFont(listFont);
}

void TfrmModule::BuildBottom() {
    // Three buttons with 10-pixel gaps share the inner width: (650 - 20) / 3 = 210 each, at x 8,
    // 228 and 448, the last one ending at 658.
    const int row = 584;
    const int width = (kInnerWidth - 2 * 10) / 3;
    btnEng = Button(this, QStringLiteral("English"), QRect(kMargin, row, width, 40));
    // The English caption is set at 13 pixels, not bold and in red, like the words in the other
    // two buttons' pictures.
    QFont small = btnEng->font();
    small.setPixelSize(13);
    small.setBold(false);
    btnEng->setFont(small);
    QPalette red = btnEng->palette();
    red.setColor(QPalette::ButtonText, QColor(255, 0, 0));
    btnEng->setPalette(red);

    // These two buttons carry no caption; their words are pictures, and the icon size is set to
    // each picture's size so it is shown at full size.
    btnGB = Button(this, QString(), QRect(kMargin + width + 10, row, width, 40));
    btnBIG5 = Button(this, QString(), QRect(kMargin + 2 * (width + 10), row, width, 40));
    for (auto [button, words] :
         {std::pair{btnGB, QStringLiteral("簡体")}, std::pair{btnBIG5, QStringLiteral("繁體")}}) {
        const QPixmap picture = LanguagePicture(words);
        button->setIcon(QIcon(picture));
        button->setIconSize(picture.size());
    }

    btnExit = Button(this, QStringLiteral("&Exit"), QRect(kMargin, 632, kInnerWidth, 46));

    // Each 200 ms tick flips the lamp's colour, so one red-yellow cycle takes 400 ms. SetBusy
    // starts and stops the timer.
    tmrBusy = new QTimer(this);
    tmrBusy->setInterval(200);
}

// valueChanged fires on setValue from code as well as on a drag by the user, so the bar handlers
// also run whenever code moves a bar.
void TfrmModule::ConnectHandlers() {
    connect(tmrBusy, &QTimer::timeout, this, &TfrmModule::tmrBusyTimer);
    connect(btnScan, &QPushButton::clicked, this, &TfrmModule::btnScanClick);
    connect(sbExciterDelay, &QScrollBar::valueChanged, this, &TfrmModule::sbExciterDelayChange);
    connect(sbExciterID, &QScrollBar::valueChanged, this, &TfrmModule::sbExciterIDChange);
    connect(btnSetExciter, &QPushButton::clicked, this, &TfrmModule::btnSetExciterClick);
    connect(btnSetFactory, &QPushButton::clicked, this, &TfrmModule::btnSetFactoryClick);
    connect(btnWriteUser, &QPushButton::clicked, this, &TfrmModule::btnWriteUserClick);
    connect(btnUserClear, &QPushButton::clicked, this, &TfrmModule::btnUserClearClick);
    connect(btnUserPIN, &QPushButton::clicked, this, &TfrmModule::btnUserPINClick);
    connect(sbUserBank, &QScrollBar::valueChanged, this, &TfrmModule::sbUserBankChange);
    connect(btnFile, &QPushButton::clicked, this, &TfrmModule::btnFileClick);
    connect(btnFirmware, &QPushButton::clicked, this, &TfrmModule::btnFirmwareClick);
    connect(btnExit, &QPushButton::clicked, this, &TfrmModule::btnExitClick);
    connect(btnEng, &QPushButton::clicked, this, &TfrmModule::btnEngClick);
    connect(btnGB, &QPushButton::clicked, this, &TfrmModule::btnGBClick);
    connect(btnBIG5, &QPushButton::clicked, this, &TfrmModule::btnBIG5Click);
}

}  // namespace vm430
