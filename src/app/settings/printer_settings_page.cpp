/*
 * Lets the user choose the default Bluetooth printer and the ticket width and paper cut of the
 * wired one, all kept in Preferences. The widgets are built once; after that the members hold the
 * state and refresh() copies it to the widgets, so build() must have run before the first
 * refresh(). The stored values are read once, after the page is first shown, and a loading view
 * can stand in until then. A Bluetooth choice is stored as soon as a found row is picked, while
 * the wired settings stay in memory until the save button is pressed.
 */
#include "settings/printer_settings_page.h"

#include "platform/preferences.h"
#include "services/printer/bluetooth_printer_service.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"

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

// The id and the name of the Bluetooth printer are written and read as a pair: the id tells which
// found row is marked, the name is what the page displays. Changing a key's text makes the page
// lose what was stored under the old one.
const QString keyBtId = QStringLiteral("printer_bt_id");
const QString keyBtName = QStringLiteral("printer_bt_name");
const QString keyWiredPaper = QStringLiteral("printer_wired_paper");
const QString keyWiredAutoCut = QStringLiteral("printer_wired_auto_cut");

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
        // Lets the row take the focus by Tab or click; without it keyPressEvent would get no keys
        // and the choice would need a mouse.
        setFocusPolicy(Qt::StrongFocus);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 8, 4, 8);
        m_radio = new QRadioButton(this);
        m_radio->setObjectName(QStringLiteral("printerDeviceRadio"));
        m_radio->setChecked(selected);
        // Clicks on the radio fall through to the row, which reports the choice. The mark
        // therefore does not flip under the mouse; it changes when the rows are rebuilt from the
        // saved id.
        m_radio->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_radio);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(device.platformName, this);
        Style::setFont(name, 0, Style::Weight::Medium);
        auto *id = new QLabel(device.remoteId, this);
        Style::setTone(id, Style::Tone::Secondary);
        Style::setFont(id, 12);
        texts->addWidget(name);
        texts->addWidget(id);
        row->addLayout(texts, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release and only inside the row: a press that is dragged off the row before
        // release chooses nothing, as with an ordinary button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onChosen)
            m_onChosen();
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // Return, keypad Enter and Space do what a click does. Other keys, and these three when no
        // callback was given, go on to QFrame so that the parent can still handle them.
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
        // Without this setChecked() would have no effect and toggled would never be emitted, so
        // the page could neither show nor learn the state.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {46, 26}; }

protected:
    // QAbstractButton leaves painting to its subclass, but asks for a repaint itself when the
    // checked state changes, so no update() call is needed here.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Measures follow the widget's size. At the hinted 46 x 26 the track is 44 wide and 18
        // high, starting at (1, 4), and half its height, 9, as corner radius makes the ends round.
        const QRectF track(1, 4, width() - 2, height() - 8);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? AppTheme::withAlpha(AppTheme::color(ColorRole::Primary), 0.5)
                               : AppTheme::color(ColorRole::HintText));
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        // The knob is taller than the track and drawn after it, so it overlaps it above and below.
        // At 46 x 26 its diameter is 24 and its left edge is at 1 when off and at 46 - 24 - 1 = 21
        // when on, one pixel from either side.
        const qreal d = height() - 2;
        const QRectF knob(isChecked() ? width() - d - 1 : 1, 1, d, d);
        p.setBrush(isChecked() ? AppTheme::color(ColorRole::Primary) : AppTheme::color(ColorRole::Surface));
        p.setPen(QPen(AppTheme::withAlpha(AppTheme::color(ColorRole::Overlay), 40 / 255.0), 1));
        p.drawEllipse(knob);
    }
};

QFrame *card(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("printerCard"));
    Style::setSurface(frame, Style::Surface::Card);
    return frame;
}

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    Style::setFont(label, 16, Style::Weight::Bold);
    label->setContentsMargins(0, 8, 0, 0);
    return label;
}

// Returns the chip and hands its second label back through `text`, which is written without a
// check and so must not be null. That label stays blank until refresh() fills it. Both labels take
// their object names from the chip's, with "Title" and "Text" added.
QFrame *statusChip(const QString &objectName, const QString &title, QLabel **text, QWidget *parent)
{
    auto *chip = new QFrame(parent);
    chip->setObjectName(objectName);
    auto *column = new QVBoxLayout(chip);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    auto *head = new QLabel(title, chip);
    head->setObjectName(objectName + QStringLiteral("Title"));
    Style::setFont(head, 0, Style::Weight::Bold);
    *text = new QLabel(chip);
    (*text)->setObjectName(objectName + QStringLiteral("Text"));
    Style::setFont(*text, 12);
    column->addWidget(head);
    column->addWidget(*text);
    return chip;
}

void paintChip(QFrame *chip, bool configured)
{
    chip->setProperty("configured", configured);
    // Done in green, still to do in orange.
    Style::setSurface(chip, configured ? Style::Surface::Income : Style::Surface::Warning);
    // Style is set on each label as well as on the frame. The search goes through all descendants,
    // so a label added to a chip later is toned along with the rest.
    for (QLabel *label : chip->findChildren<QLabel *>())
        Style::setTone(label, configured ? Style::Tone::Income : Style::Tone::Warning);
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
    // A show event comes again when the page is hidden and shown once more. Loading only the first
    // time keeps wired choices that were made but not yet saved from being replaced by the stored
    // ones.
    if (m_loadRequested)
        return;
    // Set before the load is scheduled rather than when it runs, so that a second show event in
    // between does not schedule another.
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
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 16, 0);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("printerBackButton"));
    back->setFlat(true);
    back->setFixedSize(40, 40);
    Style::setButton(back, Style::Button::OnBrand);
    Style::setFont(back, 22);
    QObject::connect(back, &QPushButton::clicked, this, [this] {
        // Outside a Navigator there is nothing to pop and the button does nothing.
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    barRow->addWidget(back);
    auto *title = new QLabel(QStringLiteral("Imprimantes"), bar);
    title->setObjectName(QStringLiteral("printerTitle"));
    Style::setTone(title, Style::Tone::OnPrimary);
    Style::setFont(title, 20, Style::Weight::Medium);
    barRow->addWidget(title, 1);
    outer->addWidget(bar);

    // refresh() picks the view by number: 0 is the loading view, 1 the settings. The two addWidget
    // calls on the stack must keep this order.
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack, 1);

    auto *loading = new QWidget(m_stack);
    auto *loadingColumn = new QVBoxLayout(loading);
    auto *progress = new QProgressBar(loading);
    progress->setObjectName(QStringLiteral("printerLoadingIndicator"));
    // An empty range makes Qt show a busy bar without a percentage, since the load reports no
    // progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(4);
    loadingColumn->addWidget(progress);
    loadingColumn->addStretch(1);
    m_stack->addWidget(loading);

    auto *scroll = new QScrollArea(m_stack);
    scroll->setObjectName(QStringLiteral("printerScroll"));
    // The body follows the width of the viewport, so the wrapped texts reflow instead of needing
    // the horizontal bar that is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("printerBody"));
    Style::setSurface(body, Style::Surface::Page);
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
    Style::setFont(overviewTitle, 17, Style::Weight::Bold);
    auto *note = new QLabel(QStringLiteral("Ces paramètres seront utilisés pour l'impression des tickets dans les pages de ventes et d'achats."), overview);
    note->setWordWrap(true);
    Style::setTone(note, Style::Tone::Secondary);
    overviewColumn->addWidget(overviewTitle);
    overviewColumn->addWidget(note);
    auto *chips = new QHBoxLayout;
    // The chips get their texts and colours from refresh(); here only the pointers are kept for
    // it.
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
    Style::setFont(btLabel, 0, Style::Weight::Medium);
    btLabel->setWordWrap(true);
    m_defaultPrinterName = new QLabel(bt);
    m_defaultPrinterName->setObjectName(QStringLiteral("defaultPrinterName"));
    Style::setTone(m_defaultPrinterName, Style::Tone::Secondary);
    m_defaultPrinterName->setWordWrap(true);
    btTexts->addWidget(btLabel);
    btTexts->addWidget(m_defaultPrinterName);
    btHead->addLayout(btTexts, 1);
    m_scanButton = new QPushButton(bt);
    m_scanButton->setObjectName(QStringLiteral("printerScanButton"));
    m_scanButton->setCursor(Qt::PointingHandCursor);
    Style::setButton(m_scanButton, Style::Button::Primary);
    // Wide enough for its scanning text, so that it does not jump.
    m_scanButton->setMinimumWidth(m_scanButton->fontMetrics().horizontalAdvance(QStringLiteral("◷  Scan en cours...")) + 40);
    QObject::connect(m_scanButton, &QPushButton::clicked, this, [this] { scanBluetooth(); });
    btHead->addWidget(m_scanButton, 0, Qt::AlignTop);
    btColumn->addLayout(btHead);
    m_foundHeading = new QLabel(QStringLiteral("Imprimantes trouvées"), bt);
    m_foundHeading->setObjectName(QStringLiteral("foundPrintersHeading"));
    Style::setFont(m_foundHeading, 0, Style::Weight::Bold);
    m_foundHeading->setContentsMargins(0, 8, 0, 0);
    btColumn->addWidget(m_foundHeading);
    // The found rows have a container and layout of their own, so rebuildDeviceRows() can empty
    // the layout completely without touching the heading or the other widgets of the card.
    m_deviceList = new QWidget(bt);
    m_deviceList->setObjectName(QStringLiteral("printerDeviceList"));
    m_deviceLayout = new QVBoxLayout(m_deviceList);
    m_deviceLayout->setContentsMargins(0, 0, 0, 0);
    m_deviceLayout->setSpacing(0);
    btColumn->addWidget(m_deviceList);
    m_emptyText = new QLabel(bt);
    m_emptyText->setObjectName(QStringLiteral("printerListEmptyText"));
    m_emptyText->setWordWrap(true);
    Style::setTone(m_emptyText, Style::Tone::Secondary);
    m_emptyText->setContentsMargins(0, 8, 0, 0);
    btColumn->addWidget(m_emptyText);
    column->addWidget(bt);

    // Wired.
    column->addWidget(sectionTitle(QStringLiteral("Imprimante filaire"), body));
    auto *wired = card(body);
    auto *wiredColumn = new QVBoxLayout(wired);
    wiredColumn->setContentsMargins(16, 16, 16, 16);
    wiredColumn->setSpacing(10);
    auto *wiredTitle = new QLabel(QStringLiteral("Paramètres imprimante filaire"), wired);
    Style::setFont(wiredTitle, 0, Style::Weight::Medium);
    wiredColumn->addWidget(wiredTitle);
    auto *formatLabel = new QLabel(QStringLiteral("Format du ticket"), wired);
    wiredColumn->addWidget(formatLabel);
    auto *paperRow = new QHBoxLayout;
    m_paper58 = new QPushButton(QStringLiteral("58 mm"), wired);
    m_paper58->setObjectName(QStringLiteral("paper58Chip"));
    m_paper80 = new QPushButton(QStringLiteral("80 mm"), wired);
    m_paper80->setObjectName(QStringLiteral("paper80Chip"));
    // The two chips are in no exclusive group. A click first toggles the clicked chip by itself,
    // then choosePaper() sets the value and refresh() puts both chips right from m_wiredPaper.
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
    Style::setTone(cutNote, Style::Tone::Secondary);
    Style::setFont(cutNote, 12);
    cutTexts->addWidget(cutLabel);
    cutTexts->addWidget(cutNote);
    cutRow->addLayout(cutTexts, 1);
    m_autoCutSwitch = new SwitchButton(wired);
    m_autoCutSwitch->setObjectName(QStringLiteral("autoCutSwitch"));
    // Only remembers the state: no other widget depends on it, so no refresh() is needed, and
    // saveWiredSettings() is what stores it.
    QObject::connect(m_autoCutSwitch, &QAbstractButton::toggled, this, [this](bool on) { m_autoCut = on; });
    cutRow->addWidget(m_autoCutSwitch);
    wiredColumn->addLayout(cutRow);
    m_saveButton = new QPushButton(QStringLiteral("✓  Enregistrer"), wired);
    m_saveButton->setObjectName(QStringLiteral("saveWiredButton"));
    m_saveButton->setCursor(Qt::PointingHandCursor);
    Style::setButton(m_saveButton, Style::Button::Primary);
    QObject::connect(m_saveButton, &QPushButton::clicked, this, [this] { saveWiredSettings(); });
    wiredColumn->addWidget(m_saveButton);
    column->addWidget(wired);
    // Takes the spare height of a tall window, so that the cards stay together at the top.
    column->addStretch(1);
}

void PrinterSettingsPage::loadPrefs()
{
    Preferences &prefs = Preferences::instance();
    // Both stay without a value when nothing was stored, which refresh() shows as no printer
    // selected.
    m_savedId = prefs.getString(keyBtId);
    m_savedName = prefs.getString(keyBtName);
    // With nothing stored the page starts from 80 mm and automatic cut. These defaults live in the
    // members only; Preferences gets them when the user saves.
    m_wiredPaper = prefs.getString(keyWiredPaper).value_or(QStringLiteral("80"));
    m_autoCut = prefs.getBool(keyWiredAutoCut).value_or(true);
    // Must come before refresh(), which would otherwise keep the loading view in front.
    m_loading = false;
    refresh();
}

// Brings every changing widget in line with the members. It can be called at any time after
// build() and as often as needed, since it stores nothing and changes none of the settings.
void PrinterSettingsPage::refresh()
{
    m_stack->setCurrentIndex(m_loading ? 0 : 1);

    // The name decides, not the id, because the name is what gets displayed. Testing for a value
    // first also keeps the dereferences below valid: they happen only when this is true.
    const bool btConfigured = m_savedName && !m_savedName->isEmpty();
    paintChip(m_bluetoothChip, btConfigured);
    m_bluetoothChipText->setText(btConfigured ? *m_savedName : QStringLiteral("Non configurée"));
    const bool wiredConfigured = !m_wiredPaper.isEmpty();
    paintChip(m_wiredChip, wiredConfigured);
    // The stored text carries no unit: "58" becomes "Ticket 58 mm", and any other text that is not
    // empty reads as 80 mm.
    m_wiredChipText->setText(wiredConfigured ? QStringLiteral("Ticket ") + (m_wiredPaper == QStringLiteral("58") ? QStringLiteral("58 mm") : QStringLiteral("80 mm"))
                                             : QStringLiteral("Non configurée"));

    m_defaultPrinterName->setText(btConfigured ? *m_savedName : QStringLiteral("Aucune imprimante sélectionnée"));
    m_scanButton->setText(m_scanning ? QStringLiteral("◷  Scan en cours...") : QStringLiteral("⚲  Scanner"));
    // Disabled for the length of a scan; scanBluetooth() tests the same flag, so a call that does
    // not come from the button is held back too.
    m_scanButton->setEnabled(!m_scanning);

    // The rows are made anew on each refresh, even when just the paper width changed, which is how
    // the mark moves to a newly saved printer. Do not keep a pointer to a row across a refresh().
    rebuildDeviceRows();
    // Either the heading with the list or the explaining text is visible, never both. As a scan
    // starts by clearing the devices, the text is what shows while it runs.
    const bool listed = !m_devices.isEmpty();
    m_foundHeading->setVisible(listed);
    m_deviceList->setVisible(listed);
    m_emptyText->setVisible(!listed);
    m_emptyText->setText(m_scanning ? QStringLiteral("Recherche d'imprimantes en cours...")
                                    : QStringLiteral("Lancez un scan pour trouver une imprimante Bluetooth."));

    m_paper58->setChecked(m_wiredPaper == QStringLiteral("58"));
    m_paper80->setChecked(m_wiredPaper == QStringLiteral("80"));
    // Reads the checked state, so it has to follow the two setChecked calls above.
    for (QPushButton *chip : {m_paper58, m_paper80})
        Style::setButton(chip, chip->isChecked() ? Style::Button::Primary : Style::Button::Subtle);
    // Keeps setChecked() from emitting toggled, so that the handler runs for the user's changes
    // only. The switch still repaints, and its signals come back when the function returns.
    const QSignalBlocker block(m_autoCutSwitch);
    m_autoCutSwitch->setChecked(m_autoCut);
}

void PrinterSettingsPage::rebuildDeviceRows()
{
    // takeAt() hands over the layout item but not its widget, so the two are released separately:
    // the item at once, the row or divider when control is back in the event loop. The loop ends
    // when takeAt() returns null on the emptied layout.
    while (QLayoutItem *item = m_deviceLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (int i = 0; i < m_devices.size(); ++i) {
        // A copy, because the callback below captures it: a row's choice stays valid even if a new
        // scan clears m_devices before the queued call runs.
        const BleDevice device = m_devices.at(i);
        // Dividers go between rows only: three printers give two dividers, five widgets in all.
        if (i > 0) {
            m_deviceLayout->addWidget(Style::divider(m_deviceList));
        }
        // Compared by identifier, so two printers with the same name are not both marked.
        const bool selected = m_savedId && *m_savedId == device.remoteId;
        // Queued: the row is rebuilt by the choice it reports.
        auto *row = new DeviceRow(device, selected, [this, device] {
            // The page is the context of the queued call, so Qt drops the call if the page is
            // destroyed before it runs.
            QMetaObject::invokeMethod(this, [this, device] { saveBluetoothPrinter(device); }, Qt::QueuedConnection);
        }, m_deviceList);
        m_deviceLayout->addWidget(row);
    }
}

// Changes the value in memory only; leaving the page without saving leaves Preferences as they
// were.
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
    // The earlier results go at once, so no row can be picked from an old list during the scan.
    // The saved printer is held apart in m_savedId and m_savedName and stays on display.
    m_devices.clear();
    refresh();
    // The scanning state ends in this callback and nowhere else on the page: the button stays
    // disabled until it runs. Each branch below falls through to the common end, so a failed scan
    // can be started again too.
    m_service.scanForDevices(scanDurationMs, StillShown::guard(this, [this](const ScanOutcome &outcome) {
        // Failures are told apart by French phrases inside the service's error text. If that
        // wording changes there, the matching branch no longer applies and the general message
        // with the raw error is shown instead.
        if (outcome.ok()) {
            m_devices = outcome.devices;
            // Finding nothing is a success with an empty list: the user gets a notice, and
            // refresh() goes back to the text that invites a scan.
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
        // Cleared before refresh(), which reads it for the button and for the text under the list.
        m_scanning = false;
        refresh();
    }));
}

// Reached through the queued call of a row. Stores the choice straight away, without the save
// button, which belongs to the wired settings.
void PrinterSettingsPage::saveBluetoothPrinter(const BleDevice &device)
{
    Preferences &prefs = Preferences::instance();
    prefs.setString(keyBtId, device.remoteId);
    prefs.setString(keyBtName, device.platformName);
    // The members follow what was just written, so refresh() can mark the new row and show the
    // name without reading Preferences again.
    m_savedId = device.remoteId;
    m_savedName = device.platformName;
    refresh();
    // The call was queued, so the page may no longer be on screen by now. The choice is kept all
    // the same; only the message is left out.
    if (StillShown::isShown(this))
        showSnackBar(this, QStringLiteral("Imprimante Bluetooth par défaut: ") + device.platformName, SnackBar::Kind::Success);
}

// Writes the paper width and the cut together, whether or not they changed. No refresh() follows,
// because the widgets already show these values.
void PrinterSettingsPage::saveWiredSettings()
{
    Preferences &prefs = Preferences::instance();
    prefs.setString(keyWiredPaper, m_wiredPaper);
    prefs.setBool(keyWiredAutoCut, m_autoCut);
    if (StillShown::isShown(this))
        showSnackBar(this, QStringLiteral("Paramètres d'imprimante filaire enregistrés"), SnackBar::Kind::Success, 4000);
}
