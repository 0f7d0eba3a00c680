#include "settings/printer_settings_page.h"

#include "common/app_theme.h"
#include "platform/preferences.h"
#include "services/printer/bluetooth_printer_service.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"

#include <QAbstractButton>
#include <QPainter>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString keyBtId = QStringLiteral("printer_bt_id");
const QString keyBtName = QStringLiteral("printer_bt_name");
const QString keyWiredPaper = QStringLiteral("printer_wired_paper");
const QString keyWiredAutoCut = QStringLiteral("printer_wired_auto_cut");

const QColor printerGreen(0x43, 0xA0, 0x47);
const QColor printerOrange(0xFB, 0x8C, 0x00);

// One found printer: a radio mark, its name and its identifier under it.
class DeviceRow : public QFrame
{
public:
    DeviceRow(const BleDevice &device, bool selected, std::function<void()> onChosen, QWidget *parent)
        : QFrame(parent), m_onChosen(std::move(onChosen))
    {
        setObjectName(QStringLiteral("printerDeviceRow"));
        setProperty("remoteId", device.remoteId);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 8, 4, 8);
        m_radio = new QRadioButton(this);
        m_radio->setObjectName(QStringLiteral("printerDeviceRadio"));
        m_radio->setChecked(selected);
        m_radio->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_radio);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(device.platformName, this);
        name->setStyleSheet(QStringLiteral("font-weight: 600;"));
        auto *id = new QLabel(device.remoteId, this);
        id->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
        texts->addWidget(name);
        texts->addWidget(id);
        row->addLayout(texts, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onChosen)
            m_onChosen();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_onChosen)
            m_onChosen();
        else
            QFrame::keyPressEvent(event);
    }

private:
    QRadioButton *m_radio = nullptr;
    std::function<void()> m_onChosen;
};

// An on/off switch: a rounded track with a knob at the side of its state.
class SwitchButton : public QAbstractButton
{
public:
    explicit SwitchButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {46, 26}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track(1, 4, width() - 2, height() - 8);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? AppTheme::primaryColorWithOpacity(0.5) : QColor(0xBD, 0xBD, 0xBD));
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        const qreal d = height() - 2;
        const QRectF knob(isChecked() ? width() - d - 1 : 1, 1, d, d);
        p.setBrush(isChecked() ? AppTheme::primaryColor() : QColor(0xFA, 0xFA, 0xFA));
        p.setPen(QPen(QColor(0, 0, 0, 40), 1));
        p.drawEllipse(knob);
    }
};

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("printerCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#printerCard { background: white; border-radius: 12px; border: 1px solid #E0E0E0; }"));
    return frame;
}

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; margin-top: 8px;"));
    return label;
}

QFrame *statusChip(const QString &objectName, const QString &title, QLabel **text, QWidget *parent)
{
    auto *chip = new QFrame(parent);
    chip->setObjectName(objectName);
    auto *column = new QVBoxLayout(chip);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    auto *head = new QLabel(title, chip);
    head->setObjectName(objectName + QStringLiteral("Title"));
    head->setStyleSheet(QStringLiteral("font-weight: bold; color: white; background: transparent;"));
    *text = new QLabel(chip);
    (*text)->setObjectName(objectName + QStringLiteral("Text"));
    (*text)->setStyleSheet(QStringLiteral("color: white; font-size: 12px; background: transparent;"));
    column->addWidget(head);
    column->addWidget(*text);
    return chip;
}

void paintChip(QFrame *chip, bool configured)
{
    chip->setProperty("configured", configured);
    chip->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 10px; }")
                            .arg(chip->objectName(), (configured ? printerGreen : printerOrange).name()));
}

QString chipCss(bool selected)
{
    const QString primary = AppTheme::primaryColor().name();
    return selected ? QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %1; border-radius: 14px; padding: 4px 14px; font-weight: 600; }")
                          .arg(primary)
                    : QStringLiteral("QPushButton { background: #F5F5F5; color: #424242; border: 1px solid #BDBDBD; border-radius: 14px; padding: 4px 14px; }");
}

} // namespace

PrinterSettingsPage::PrinterSettingsPage(QWidget *parent)
    : QWidget(parent), m_service(BluetoothPrinterService::instance())
{
    setObjectName(QStringLiteral("printerSettingsPage"));
    build();
    refresh();
}

void PrinterSettingsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loadRequested)
        return;
    m_loadRequested = true;
    afterFirstFrame(this, [this] { loadPrefs(); });
}

void PrinterSettingsPage::build()
{
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("printerTitleBar"));
    bar->setFixedHeight(56);
    bar->setStyleSheet(QStringLiteral("QFrame#printerTitleBar { background: %1; }").arg(AppTheme::primaryColor().name()));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 16, 0);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("printerBackButton"));
    back->setFlat(true);
    back->setFixedSize(40, 40);
    back->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 22px; border: none; background: transparent; }"));
    QObject::connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    barRow->addWidget(back);
    auto *title = new QLabel(QStringLiteral("Imprimantes"), bar);
    title->setObjectName(QStringLiteral("printerTitle"));
    title->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: 600; background: transparent;"));
    barRow->addWidget(title, 1);
    outer->addWidget(bar);

    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack, 1);

    auto *loading = new QWidget(m_stack);
    auto *loadingColumn = new QVBoxLayout(loading);
    auto *progress = new QProgressBar(loading);
    progress->setObjectName(QStringLiteral("printerLoadingIndicator"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    loadingColumn->addWidget(progress);
    loadingColumn->addStretch(1);
    m_stack->addWidget(loading);

    auto *scroll = new QScrollArea(m_stack);
    scroll->setObjectName(QStringLiteral("printerScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("printerBody"));
    body->setStyleSheet(QStringLiteral("QWidget#printerBody { background: #F5F6FA; }"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);
    scroll->setWidget(body);
    m_stack->addWidget(scroll);

    // Overview.
    auto *overview = card(body);
    auto *overviewColumn = new QVBoxLayout(overview);
    overviewColumn->setContentsMargins(16, 16, 16, 16);
    auto *overviewTitle = new QLabel(QStringLiteral("Configuration des imprimantes"), overview);
    overviewTitle->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
    auto *note = new QLabel(QStringLiteral("Ces paramètres seront utilisés pour l'impression des tickets dans les pages de ventes et d'achats."), overview);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #616161;"));
    overviewColumn->addWidget(overviewTitle);
    overviewColumn->addWidget(note);
    auto *chips = new QHBoxLayout;
    m_bluetoothChip = statusChip(QStringLiteral("bluetoothStatusChip"), QStringLiteral("Bluetooth"), &m_bluetoothChipText, overview);
    m_wiredChip = statusChip(QStringLiteral("wiredStatusChip"), QStringLiteral("Filaire"), &m_wiredChipText, overview);
    chips->addWidget(m_bluetoothChip, 1);
    chips->addWidget(m_wiredChip, 1);
    overviewColumn->addLayout(chips);
    column->addWidget(overview);

    // Bluetooth.
    column->addWidget(sectionTitle(QStringLiteral("Imprimante Bluetooth"), body));
    auto *bt = card(body);
    auto *btColumn = new QVBoxLayout(bt);
    btColumn->setContentsMargins(16, 16, 16, 16);
    auto *btHead = new QHBoxLayout;
    auto *btTexts = new QVBoxLayout;
    auto *btLabel = new QLabel(QStringLiteral("Imprimante Bluetooth par défaut"), bt);
    btLabel->setStyleSheet(QStringLiteral("font-weight: 600;"));
    btLabel->setWordWrap(true);
    m_defaultPrinterName = new QLabel(bt);
    m_defaultPrinterName->setObjectName(QStringLiteral("defaultPrinterName"));
    m_defaultPrinterName->setStyleSheet(QStringLiteral("color: #616161;"));
    m_defaultPrinterName->setWordWrap(true);
    btTexts->addWidget(btLabel);
    btTexts->addWidget(m_defaultPrinterName);
    btHead->addLayout(btTexts, 1);
    m_scanButton = new QPushButton(bt);
    m_scanButton->setObjectName(QStringLiteral("printerScanButton"));
    m_scanButton->setCursor(Qt::PointingHandCursor);
    m_scanButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; padding: 8px 14px; font-weight: 600; }"
                                               "QPushButton:disabled { background: #BDBDBD; }")
                                    .arg(AppTheme::primaryColor().name()));
    // Wide enough for its scanning text, so that it does not jump.
    m_scanButton->setMinimumWidth(m_scanButton->fontMetrics().horizontalAdvance(QStringLiteral("◷  Scan en cours...")) + 40);
    QObject::connect(m_scanButton, &QPushButton::clicked, this, [this] { scanBluetooth(); });
    btHead->addWidget(m_scanButton, 0, Qt::AlignTop);
    btColumn->addLayout(btHead);
    m_foundHeading = new QLabel(QStringLiteral("Imprimantes trouvées"), bt);
    m_foundHeading->setObjectName(QStringLiteral("foundPrintersHeading"));
    m_foundHeading->setStyleSheet(QStringLiteral("font-weight: bold; margin-top: 8px;"));
    btColumn->addWidget(m_foundHeading);
    m_deviceList = new QWidget(bt);
    m_deviceList->setObjectName(QStringLiteral("printerDeviceList"));
    m_deviceLayout = new QVBoxLayout(m_deviceList);
    m_deviceLayout->setContentsMargins(0, 0, 0, 0);
    m_deviceLayout->setSpacing(0);
    btColumn->addWidget(m_deviceList);
    m_emptyText = new QLabel(bt);
    m_emptyText->setObjectName(QStringLiteral("printerListEmptyText"));
    m_emptyText->setWordWrap(true);
    m_emptyText->setStyleSheet(QStringLiteral("color: #757575; margin-top: 8px;"));
    btColumn->addWidget(m_emptyText);
    column->addWidget(bt);

    // Wired.
    column->addWidget(sectionTitle(QStringLiteral("Imprimante filaire"), body));
    auto *wired = card(body);
    auto *wiredColumn = new QVBoxLayout(wired);
    wiredColumn->setContentsMargins(16, 16, 16, 16);
    wiredColumn->setSpacing(10);
    auto *wiredTitle = new QLabel(QStringLiteral("Paramètres imprimante filaire"), wired);
    wiredTitle->setStyleSheet(QStringLiteral("font-weight: 600;"));
    wiredColumn->addWidget(wiredTitle);
    auto *formatLabel = new QLabel(QStringLiteral("Format du ticket"), wired);
    wiredColumn->addWidget(formatLabel);
    auto *paperRow = new QHBoxLayout;
    m_paper58 = new QPushButton(QStringLiteral("58 mm"), wired);
    m_paper58->setObjectName(QStringLiteral("paper58Chip"));
    m_paper80 = new QPushButton(QStringLiteral("80 mm"), wired);
    m_paper80->setObjectName(QStringLiteral("paper80Chip"));
    for (auto *chip : {m_paper58, m_paper80}) {
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        paperRow->addWidget(chip);
    }
    paperRow->addStretch(1);
    QObject::connect(m_paper58, &QPushButton::clicked, this, [this] { choosePaper(QStringLiteral("58")); });
    QObject::connect(m_paper80, &QPushButton::clicked, this, [this] { choosePaper(QStringLiteral("80")); });
    wiredColumn->addLayout(paperRow);
    auto *cutRow = new QHBoxLayout;
    auto *cutTexts = new QVBoxLayout;
    auto *cutLabel = new QLabel(QStringLiteral("Coupe automatique du papier"), wired);
    auto *cutNote = new QLabel(QStringLiteral("Activez cette option si votre imprimante supporte la coupe automatique."), wired);
    cutNote->setWordWrap(true);
    cutNote->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
    cutTexts->addWidget(cutLabel);
    cutTexts->addWidget(cutNote);
    cutRow->addLayout(cutTexts, 1);
    m_autoCutSwitch = new SwitchButton(wired);
    m_autoCutSwitch->setObjectName(QStringLiteral("autoCutSwitch"));
    QObject::connect(m_autoCutSwitch, &QAbstractButton::toggled, this, [this](bool on) { m_autoCut = on; });
    cutRow->addWidget(m_autoCutSwitch);
    wiredColumn->addLayout(cutRow);
    m_saveButton = new QPushButton(QStringLiteral("✓  Enregistrer"), wired);
    m_saveButton->setObjectName(QStringLiteral("saveWiredButton"));
    m_saveButton->setCursor(Qt::PointingHandCursor);
    m_saveButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; padding: 10px; font-weight: 600; }")
                                    .arg(AppTheme::primaryColor().name()));
    QObject::connect(m_saveButton, &QPushButton::clicked, this, [this] { saveWiredSettings(); });
    wiredColumn->addWidget(m_saveButton);
    column->addWidget(wired);
    column->addStretch(1);
}

void PrinterSettingsPage::loadPrefs()
{
    Preferences &prefs = Preferences::instance();
    m_savedId = prefs.getString(keyBtId);
    m_savedName = prefs.getString(keyBtName);
    m_wiredPaper = prefs.getString(keyWiredPaper).value_or(QStringLiteral("80"));
    m_autoCut = prefs.getBool(keyWiredAutoCut).value_or(true);
    m_loading = false;
    refresh();
}

void PrinterSettingsPage::refresh()
{
    m_stack->setCurrentIndex(m_loading ? 0 : 1);

    const bool btConfigured = m_savedName && !m_savedName->isEmpty();
    paintChip(m_bluetoothChip, btConfigured);
    m_bluetoothChipText->setText(btConfigured ? *m_savedName : QStringLiteral("Non configurée"));
    const bool wiredConfigured = !m_wiredPaper.isEmpty();
    paintChip(m_wiredChip, wiredConfigured);
    m_wiredChipText->setText(wiredConfigured ? QStringLiteral("Ticket ") + (m_wiredPaper == QStringLiteral("58") ? QStringLiteral("58 mm") : QStringLiteral("80 mm"))
                                             : QStringLiteral("Non configurée"));

    m_defaultPrinterName->setText(btConfigured ? *m_savedName : QStringLiteral("Aucune imprimante sélectionnée"));
    m_scanButton->setText(m_scanning ? QStringLiteral("◷  Scan en cours...") : QStringLiteral("⚲  Scanner"));
    m_scanButton->setEnabled(!m_scanning);

    rebuildDeviceRows();
    const bool listed = !m_devices.isEmpty();
    m_foundHeading->setVisible(listed);
    m_deviceList->setVisible(listed);
    m_emptyText->setVisible(!listed);
    m_emptyText->setText(m_scanning ? QStringLiteral("Recherche d'imprimantes en cours...")
                                    : QStringLiteral("Lancez un scan pour trouver une imprimante Bluetooth."));

    m_paper58->setChecked(m_wiredPaper == QStringLiteral("58"));
    m_paper80->setChecked(m_wiredPaper == QStringLiteral("80"));
    m_paper58->setStyleSheet(chipCss(m_paper58->isChecked()));
    m_paper80->setStyleSheet(chipCss(m_paper80->isChecked()));
    const QSignalBlocker block(m_autoCutSwitch);
    m_autoCutSwitch->setChecked(m_autoCut);
}

void PrinterSettingsPage::rebuildDeviceRows()
{
    while (QLayoutItem *item = m_deviceLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (int i = 0; i < m_devices.size(); ++i) {
        const BleDevice device = m_devices.at(i);
        if (i > 0) {
            auto *divider = new QFrame(m_deviceList);
            divider->setFrameShape(QFrame::HLine);
            divider->setStyleSheet(QStringLiteral("color: #EEEEEE;"));
            m_deviceLayout->addWidget(divider);
        }
        const bool selected = m_savedId && *m_savedId == device.remoteId;
        // Queued: the row is rebuilt by the choice it reports.
        auto *row = new DeviceRow(device, selected, [this, device] {
            QMetaObject::invokeMethod(this, [this, device] { saveBluetoothPrinter(device); }, Qt::QueuedConnection);
        }, m_deviceList);
        m_deviceLayout->addWidget(row);
    }
}

void PrinterSettingsPage::choosePaper(const QString &paper)
{
    // Clicking the chip already chosen must not leave both unselected.
    m_wiredPaper = paper;
    refresh();
}

void PrinterSettingsPage::scanBluetooth()
{
    if (m_scanning)
        return;
    m_scanning = true;
    m_devices.clear();
    refresh();
    m_service.scanForDevices(scanDurationMs, StillShown::guard(this, [this](const ScanOutcome &outcome) {
        if (outcome.ok()) {
            m_devices = outcome.devices;
            if (m_devices.isEmpty())
                showSnackBar(this, QStringLiteral("Aucune imprimante Bluetooth trouvée"), SnackBar::Kind::Info, 4000);
        } else if (outcome.error.contains(QStringLiteral("Permissions Bluetooth non accordées"))) {
            showSnackBar(this, QStringLiteral("Permissions Bluetooth non autorisées.\nVeuillez les accepter dans les paramètres de l'application."),
                         SnackBar::Kind::Warning, 4000);
        } else if (outcome.error.contains(QStringLiteral("Bluetooth non activé"))) {
            showSnackBar(this, QStringLiteral("Bluetooth non activé. Activez-le puis réessayez."), SnackBar::Kind::Warning, 4000);
        } else {
            showSnackBar(this, QStringLiteral("Erreur lors du scan Bluetooth: ") + outcome.error, SnackBar::Kind::Error);
        }
        m_scanning = false;
        refresh();
    }));
}

void PrinterSettingsPage::saveBluetoothPrinter(const BleDevice &device)
{
    Preferences &prefs = Preferences::instance();
    prefs.setString(keyBtId, device.remoteId);
    prefs.setString(keyBtName, device.platformName);
    m_savedId = device.remoteId;
    m_savedName = device.platformName;
    refresh();
    if (StillShown::isShown(this))
        showSnackBar(this, QStringLiteral("Imprimante Bluetooth par défaut: ") + device.platformName, SnackBar::Kind::Success);
}

void PrinterSettingsPage::saveWiredSettings()
{
    Preferences &prefs = Preferences::instance();
    prefs.setString(keyWiredPaper, m_wiredPaper);
    prefs.setBool(keyWiredAutoCut, m_autoCut);
    if (StillShown::isShown(this))
        showSnackBar(this, QStringLiteral("Paramètres d'imprimante filaire enregistrés"), SnackBar::Kind::Success, 4000);
}
