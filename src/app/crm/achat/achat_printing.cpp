// The receipt's print routes: the print-options sheet, Bluetooth printing
// through the shared printer service, and the two PDF files opened with the
// desktop for its own print menu.
#include "core/money/money.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_documents.h"
#include "crm/achat/achat_state.h"
#include "money/payment_modes.h"
#include "platform/log.h"
#include "platform/share/file_opener.h"
#include "platform/share/saved_file_notice.h"
#include "services/printer/bluetooth_printer_service.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"

#include "models/boxes.h"

#include <QButtonGroup>
#include <QSet>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The scan length handed to the printer service, in milliseconds: ten seconds.
constexpr int kPrinterScanMs = 10000;

QString paperText(bool is58)
{
    return is58 ? QStringLiteral("58mm") : QStringLiteral("80mm");
}

// A button whose title, subtitle and arrow are child labels in a layout, its own text being empty.
// QPushButton takes its size hint from its text and icon, not from such a layout, hence the
// minimum height.
QPushButton *printChoice(QWidget *parent, const QString &name, const QString &title, const QString &subtitle)
{
    QPushButton *button = Style::button(QString(), Style::Button::Subtle, parent);
    button->setObjectName(name);
    button->setMinimumHeight(60);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(12, 6, 12, 6);
    auto *texts = new QVBoxLayout;
    QLabel *t = Style::label(title, Style::Tone::Text, 15, Style::Weight::Medium, button);
    QLabel *s = Style::label(subtitle, Style::Tone::Secondary, 12, Style::Weight::Normal, button);
    texts->addWidget(t);
    texts->addWidget(s);
    row->addLayout(texts, 1);
    QLabel *arrow = Style::label(QStringLiteral("›"), Style::Tone::Secondary, 20, Style::Weight::Normal, button);
    row->addWidget(arrow);
    // Mouse events pass through the labels to the button beneath, so the whole row reacts as one
    // button.
    for (QLabel *label : {t, s, arrow})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return button;
}

} // namespace

// The sheet's buttons start nothing themselves: each closes the sheet with a word, and the handler
// of `finished` starts the route for that word. Cancel closes it without a value, which reads as
// an empty string and matches no route.
void Achat::handleImprimer()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("printOptionsSheet"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(20, 10, 20, 16);
    v->setSpacing(10);
    QWidget *handle = Style::divider(content);
    handle->setFixedSize(40, 4);
    v->addWidget(handle, 0, Qt::AlignHCenter);
    QLabel *title = Style::label(QStringLiteral("Options d'impression"), Style::Tone::Text, 20, Style::Weight::Bold, content);
    v->addWidget(title);
    struct Choice
    {
        const char *name, *title, *subtitle, *result;
    };
    // The last column must match the words compared in the `finished` handler below. The titles
    // and subtitles hold accents and so are read as UTF-8; the names and results are plain ASCII.
    const Choice choices[] = {
        {"printBluetooth", "Imprimer via Bluetooth", "Connecter une imprimante Bluetooth", "bluetooth"},
        {"printWired", "Imprimer via imprimante filaire", "Utiliser une imprimante USB ou réseau", "wired"},
        {"printPdf", "Générer un PDF", "Pour impression ou partage", "pdf"},
    };
    for (const Choice &c : choices) {
        QPushButton *button = printChoice(content, QString::fromLatin1(c.name), QString::fromUtf8(c.title),
                                          QString::fromUtf8(c.subtitle));
        const QString result = QString::fromLatin1(c.result);
        // The layer is looked up at the click, because the sheet that holds this button is opened
        // only after the buttons are built.
        connect(button, &QPushButton::clicked, button, [button, result] {
            if (ModalLayer *layer = ModalLayer::of(button))
                layer->done(result);
        });
        v->addWidget(button);
    }
    QPushButton *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Text, content);
    cancel->setObjectName(QStringLiteral("printOptionsCancel"));
    connect(cancel, &QPushButton::clicked, cancel, [cancel] {
        if (ModalLayer *layer = ModalLayer::of(cancel))
            layer->done();
    });
    v->addWidget(cancel);
    BottomSheet *sheet = BottomSheet::open(this, content);
    if (!sheet)
        return;
    // The user may take any time to answer, so the page is held by a guarded pointer and tested
    // before use.
    QPointer<Achat> self(this);
    connect(sheet, &ModalLayer::finished, this, [self](const QVariant &result) {
        if (!self)
            return;
        const QString choice = result.toString();
        if (choice == QLatin1String("bluetooth")) {
            // With a printer already connected the ticket is printed at once. Otherwise the route
            // is longer: scan, choice of a printer, connection, then printViaBluetooth from
            // connectToPrinter.
            if (self->m_state->printer().isConnected())
                self->printViaBluetooth();
            else
                self->scanForPrinters();
        } else if (choice == QLatin1String("wired")) {
            self->printViaWired();
        } else if (choice == QLatin1String("pdf")) {
            self->generateAndPrintTicket();
        }
    });
}

// Two waits follow each other, for the Bluetooth state and for the scan. After each, `self` tells
// whether the page still exists and StillShown whether it may show a message or a dialog; errors
// of the scan are logged even when the page is hidden.
void Achat::scanForPrinters()
{
    // Emptied first, so that a scan that fails or never starts leaves no printers of an earlier
    // one in the list.
    m_foundPrinters.clear();
    BluetoothPrinterService &printer = m_state->printer();
    QPointer<Achat> self(this);
    BluetoothPrinterService *service = &printer;
    printer.isBluetoothEnabled([self, service](bool enabled) {
        if (!self)
            return;
        if (!enabled) {
            if (StillShown::isShown(self)) {
                // The usual time: a bar left up for good would lie over the
                // buttons of whatever comes next.
                SnackBar *bar = showSnackBar(self, QStringLiteral("Bluetooth non activé. Veuillez l'activer dans les paramètres."),
                                             SnackBar::Kind::Warning);
                // The action only turns Bluetooth on. It does not take up the scan again, so
                // printing has to be asked for anew.
                if (bar)
                    bar->setAction(QStringLiteral("Activer"), [service] { service->turnOnBluetooth(); });
            }
            return;
        }
        service->scanForDevices(kPrinterScanMs, [self](const ScanOutcome &outcome) {
            if (!self)
                return;
            if (!outcome.ok()) {
                Log::write(QStringLiteral("Erreur scan Bluetooth: ") + outcome.error);
                if (StillShown::isShown(self))
                    showSnackBar(self, QStringLiteral("Erreur lors du scan: ") + outcome.error, SnackBar::Kind::Error);
                return;
            }
            // Kept before the test of visibility: a hidden page still receives the list, but opens
            // no dialog over what is now on screen.
            self->m_foundPrinters = outcome.devices;
            if (!StillShown::isShown(self))
                return;
            if (self->m_foundPrinters.isEmpty())
                showSnackBar(self, QStringLiteral("Aucune imprimante trouvée"), SnackBar::Kind::Warning, 4000);
            else
                self->showPrinterSelectionDialog();
        });
    });
}

// Lists the printers in m_foundPrinters, so the scan must have filled it. The paper format and the
// cut are written to the state as soon as they are toggled; Cancel closes the dialog but does not
// take them back.
void Achat::showPrinterSelectionDialog()
{
    BluetoothPrinterService &printer = m_state->printer();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("printerDialog"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(18, 16, 18, 12);
    QLabel *title = Style::label(QStringLiteral("Sélectionner une imprimante"), Style::Tone::Text, 18, Style::Weight::Bold, content);
    v->addWidget(title);
    QLabel *format = Style::label(QStringLiteral("Format d'imprimante"), Style::Tone::Text, 14, Style::Weight::Bold, content);
    v->addWidget(format);
    auto *sizes = new QHBoxLayout;
    auto *group = new QButtonGroup(content);
    auto *size80 = new QRadioButton(QStringLiteral("80mm"), content);
    size80->setObjectName(QStringLiteral("paper80"));
    auto *size58 = new QRadioButton(QStringLiteral("58mm"), content);
    size58->setObjectName(QStringLiteral("paper58"));
    group->addButton(size80);
    group->addButton(size58);
    (m_state->paper58() ? size58 : size80)->setChecked(true);
    // The button for the current format was checked before these connections are made, so setting
    // up the dialog writes nothing to the state.
    QPointer<Achat> self(this);
    // Changing the format makes both buttons emit `toggled`, one with false and one with true.
    // Testing `on` lets only the newly checked one write.
    connect(size80, &QRadioButton::toggled, content, [self](bool on) {
        if (self && on)
            self->m_state->setPaper58(false);
    });
    connect(size58, &QRadioButton::toggled, content, [self](bool on) {
        if (self && on)
            self->m_state->setPaper58(true);
    });
    sizes->addWidget(size80);
    sizes->addWidget(size58);
    v->addLayout(sizes);
    auto *cut = new QCheckBox(QStringLiteral("Couper le papier après impression"), content);
    cut->setObjectName(QStringLiteral("autoCutSwitch"));
    // Set before the connection below, for the same reason as the paper buttons.
    cut->setChecked(m_state->autoCut());
    connect(cut, &QCheckBox::toggled, content, [self](bool on) {
        if (self)
            self->m_state->setAutoCut(on);
    });
    v->addWidget(cut);
    QLabel *info = Style::label(QStringLiteral("Paramètres optimisés pour imprimantes Epson (ESC/POS)"), Style::Tone::Secondary,
                                11, Style::Weight::Normal, content);
    v->addWidget(info);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < m_foundPrinters.size(); ++i) {
        // A copy, which the click handler keeps as its own: m_foundPrinters may be cleared or
        // replaced by another scan.
        const BleDevice device = m_foundPrinters[i];
        // The connected printer is recognised by its remoteId, not by its name, which may be empty
        // or shared by two devices. Its row gets an outline and a tick.
        const bool connected = printer.isConnected() && printer.connectedDevice()
                               && printer.connectedDevice()->remoteId == device.remoteId;
        const QString name = device.platformName.isEmpty() ? QStringLiteral("Appareil inconnu") : device.platformName;
        // The three texts go in through a single call of arg, which fills the places in one pass.
        // Chained calls would take a "%2" inside a device name for a place to fill.
        QPushButton *row = Style::button(QStringLiteral("%1\n%2%3").arg(name, device.remoteId, connected ? QStringLiteral("  ✓") : QString()),
                                         connected ? Style::Button::Outlined : Style::Button::Subtle, list);
        row->setObjectName(QStringLiteral("printerRow%1").arg(i));
        // The dialog is told to close before the connection starts, so the outcome is reported on
        // the page and not behind a list that no longer serves.
        connect(row, &QPushButton::clicked, row, [self, row, device] {
            if (ModalLayer *layer = ModalLayer::of(row))
                layer->done();
            if (self)
                self->connectToPrinter(device);
        });
        rows->addWidget(row);
    }
    auto *scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    // A longer list scrolls within 300 pixels, which leaves the format buttons above it and Cancel
    // below it in reach.
    scroll->setMaximumHeight(300);
    scroll->setWidget(list);
    v->addWidget(scroll);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), content);
    cancel->setObjectName(QStringLiteral("printerDialogCancel"));
    connect(cancel, &QPushButton::clicked, cancel, [cancel] {
        if (ModalLayer *layer = ModalLayer::of(cancel))
            layer->done();
    });
    v->addWidget(cancel, 0, Qt::AlignRight);
    ModalDialog::open(this, content, true);
}

// Connects with the format chosen in the dialog and, on success, goes straight on to print. The
// paper size is given to the service both as its setting and with the connection.
void Achat::connectToPrinter(const BleDevice &device)
{
    BluetoothPrinterService &printer = m_state->printer();
    const bool is58 = m_state->paper58();
    const PaperSize size = is58 ? PaperSize::mm58 : PaperSize::mm80;
    printer.setPaperSize(size);
    QPointer<Achat> self(this);
    // `is58` is captured by value, so the message names the format the connection was made with,
    // even if the state has changed in the meantime.
    printer.connect(device, size, [self, device, is58](bool ok) {
        if (!self)
            return;
        if (!ok) {
            Log::write(QStringLiteral("Erreur connexion: Échec de la connexion"));
            if (StillShown::isShown(self))
                showSnackBar(self, QStringLiteral("Erreur de connexion: Échec de la connexion"), SnackBar::Kind::Error);
            return;
        }
        if (StillShown::isShown(self))
            showSnackBar(self, QStringLiteral("Connecté à %1 (%2)").arg(device.platformName, paperText(is58)),
                         SnackBar::Kind::Success, 2000);
        // Outside the test of visibility: the ticket is printed even if the page is covered by
        // then, as long as it exists.
        self->printViaBluetooth();
    });
}

// Prints in fixed steps: check the connection, bring the paper size in line, make sure the sale
// lines are loaded, compute the totals, fill a TicketData and hand it to the service. Each step
// relies on those before it; the totals in particular are computed on the state once its lines are
// there.
void Achat::printViaBluetooth()
{
    BluetoothPrinterService &printer = m_state->printer();
    if (!printer.isConnected()) {
        showSnackBar(this, QStringLiteral("Aucune imprimante connectée"), SnackBar::Kind::Warning, 4000);
        return;
    }
    AchatState &state = *m_state;
    // The format may have been changed in the state since the connection, so the service is
    // compared with it before each ticket.
    const PaperSize wanted = state.paper58() ? PaperSize::mm58 : PaperSize::mm80;
    if (printer.paperSize() == wanted) {
        Log::write(QStringLiteral("🖨️ [Impression Bluetooth] Format de papier: ") + paperText(state.paper58()));
    } else {
        printer.setPaperSize(wanted);
        Log::write(QStringLiteral("🖨️ [Impression Bluetooth] Format de papier mis à jour: ")
                   + paperText(state.paper58()));
    }
    QPointer<Achat> self(this);
    // Used both directly and from the reply of printTicket, which may come after this method has
    // returned. It therefore captures only the guarded pointer, by value. The log is written even
    // without a page; the message and the redraw need one that is shown.
    const auto fail = [self](const QString &error) {
        Log::write(QStringLiteral("Erreur impression Bluetooth: ") + error);
        if (self && StillShown::isShown(self)) {
            showSnackBar(self, QStringLiteral("Erreur lors de l'impression: ") + error, SnackBar::Kind::Error, 3000);
            self->requestRedraw();
        }
    };

    const QString vid = state.valueText(QStringLiteral("vid"));
    // Lines are read only when the state holds none and the sale has a vid. Without a vid nothing
    // is read, and the test for empty lines below ends the printing.
    if (!state.lines().isEmpty() || vid.isEmpty()) {
        Log::write(QStringLiteral("📦 [Impression] Items déjà chargés: %1").arg(state.lines().size()));
    } else {
        Log::write(QStringLiteral("📦 [Impression] Chargement des items pour VID: ") + vid);
        int found = 0;
        // `found` counts the lines read and `kept` holds those left without duplicates: 5 lines
        // read, 2 of them repeats, are logged as 5 and 3. The kept ones stay in the state, so a
        // second print does not read them again.
        const QList<std::shared_ptr<AllItem>> kept = AchatDocuments::distinctSaleLines(vid, &found);
        state.setLines(kept);
        Log::write(QStringLiteral("   - Items chargés: %1, après déduplication: %2").arg(found).arg(kept.size()));
    }
    // Tested after the loading as well, so that no ticket without articles reaches the printer.
    if (state.lines().isEmpty()) {
        Log::write(QStringLiteral("❌ [Impression] Aucun item trouvé pour la vente"));
        fail(QStringLiteral("Aucun article trouvé pour cette vente"));
        return;
    }

    AchatTotals::Options options;
    options.readReturns = false;
    options.compareWithAmount = false;
    options.readPaymentModeList = false;
    options.logs = false;
    options.tag = QStringLiteral("[Achat Impression]");
    // The ticket's sums below are taken from this one result, so that subtotal, total, received
    // amount and change belong to the same calculation.
    const AchatTotals::Result r = state.totals(options);
    Log::write(QStringLiteral("🔍 Impression - Total: %1, Reçu: %2, Mode: %3").arg(r.totalFinal).arg(r.totalr).arg(r.mode));

    TicketData data;
    data.shopName = state.shopName().value_or(QStringLiteral("Boutique"));
    data.phone = state.shopPhone();
    data.address = state.shopAddress();
    data.receiptNumber = vid;
    // Date and time are two formats of the same moment, each following the state's own patterns.
    const QDateTime when = state.dateTimeOfSale(state.sale());
    data.date = when.toString(state.dates.displayDateFormat);
    data.time = when.toString(state.dates.timeFormat);
    // An empty name is not copied, so the field keeps its default; the due date below is treated
    // the same way.
    if (!r.nom.isEmpty())
        data.clientName = r.nom;
    if (const QString due = state.dueDateText(); !due.isEmpty())
        data.dueDate = due;
    for (const std::shared_ptr<AllItem> &line : state.lines()) {
        const QString pid = line->pid.value_or(QString());
        // A line without a pid is not looked up. It is still printed, like one whose product is
        // not found, with an empty model and brand.
        const std::shared_ptr<AllProduct> product = pid.isEmpty() ? nullptr : state.productFor(pid);
        QMap<QString, QString> item;
        item.insert(QStringLiteral("nom"), line->nom.value_or(QString()));
        // Quantity and price go over as the texts stored on the line, without being computed
        // again.
        item.insert(QStringLiteral("qt"), line->quant.value_or(QString()));
        item.insert(QStringLiteral("prix"), line->prix.value_or(QString()));
        item.insert(QStringLiteral("modele"), product ? product->modele.value_or(QString()) : QString());
        item.insert(QStringLiteral("marque"), product ? product->marque.value_or(QString()) : QString());
        data.items.append(item);
    }
    data.subtotal = r.linesSubtotal;
    data.remise = r.remise;
    data.remiseLabel = AchatTotals::remiseLabel(r);
    // With TVA off for the sale, amount and rate both go out as 0, whatever the result still
    // holds. The log below writes the result's own amount, so the two can differ.
    data.tvaAmount = r.tvaEnabledInSaleFinal ? r.tvaAmount : 0;
    data.tvaRate = r.tvaEnabledInSaleFinal ? Money::rateOf(r.tvaRateStr) : 0;
    data.reduction = r.reductionAmount;
    data.total = r.totalFinal;
    data.receivedAmount = r.totalr;
    // A negative value is printed as 0: -500 gives 0, 500 stays 500. What the amount means is told
    // by the label on the next line.
    data.changeAmount = std::max<qint64>(0, r.rendoit);
    data.changeLabel = r.rendoitTitre;
    data.paymentMethod = PaymentModes::displayName(r.mainMode);
    // One pair of complement fields serves two cases. A payer's share takes it first; the second
    // payment mode and its amount are read only when there is no such share.
    if (r.payerShare > 0) {
        // The scheme's share under the scheme's name, as on the PDF: the
        // patient neither paid nor owes it.
        data.complementMethod = r.payerName;
        data.complementAmount = r.payerShare;
    } else {
        if (!r.cpar.isEmpty())
            data.complementMethod = PaymentModes::displayName(r.cpar);
        // The amount is tested apart from the method, so a second mode with an amount of 0 gives
        // its name but leaves the amount at its default.
        if (r.mtc >= 1)
            data.complementAmount = r.mtc;
    }
    data.sellerName = state.getAuthorName(state.sale());
    // Read when the ticket is built, so a change made in the printer dialog just before counts for
    // this ticket.
    data.autoCut = state.autoCut();

    Log::write(QStringLiteral("🖨️ Données d'impression:"));
    Log::write(QStringLiteral("   - Nombre d'articles: %1").arg(data.items.size()));
    Log::write(QStringLiteral("   - Sous-total: %1").arg(data.subtotal));
    Log::write(QStringLiteral("   - TVA: %1 (%2)").arg(r.tvaAmount).arg(r.tvaEnabledInSaleFinal ? QStringLiteral("activée") : QStringLiteral("désactivée")));
    Log::write(QStringLiteral("   - Total: %1").arg(data.total));
    Log::write(QStringLiteral("   - Montant reçu: %1").arg(data.receivedAmount));
    Log::write(QStringLiteral("   - Rendu/Doit: %1 (%2)").arg(data.changeAmount).arg(data.changeLabel));
    Log::write(QStringLiteral("   - Mode de paiement: ") + data.paymentMethod);
    Log::write(QStringLiteral("   - Auteur: ") + data.sellerName);
    Log::write(QStringLiteral("   - Coupe automatique: ") + (data.autoCut ? QStringLiteral("true") : QStringLiteral("false")));

    // The reply may find the page gone or hidden. A failure is then still logged through `fail`,
    // while a success passes without a message.
    printer.printTicket(data, [self, fail](const PrinterOutcome &outcome) {
        if (!outcome.ok()) {
            fail(outcome.error);
            return;
        }
        if (self && StillShown::isShown(self)) {
            showSnackBar(self, QStringLiteral("Ticket imprimé avec succès !"), SnackBar::Kind::Success, 2000);
            self->requestRedraw();
        }
    });
}

// Gathers the receipt, builds the PDF, writes it and opens it; each step runs only if the one
// before gave a result. There are three endings: an error text, a file saved but not opened, and a
// file opened. A hidden page keeps back the messages, not the file.
void Achat::printViaWired()
{
    AchatState &state = *m_state;
    const QString vid = state.valueText(QStringLiteral("vid"));
    Log::write(QStringLiteral("🖨️ [Impression Filaire] Début impression pour VID: ") + vid);
    QString error;
    QString shown;
    QString path;
    bool opened = false;
    std::optional<AchatDocuments::WiredReceipt> receipt = AchatDocuments::gatherWiredReceipt(state, &error);
    if (!receipt) {
        shown = QStringLiteral("Exception: ") + error;
    } else {
        // Here empty bytes are the sign of failure; the reason comes through `error`, as it does
        // for the other steps.
        const QByteArray bytes = AchatDocuments::buildWiredPdfBytes(*receipt, &error);
        if (!bytes.isEmpty()) {
            path = AchatDocuments::writeTicketFile(bytes, vid, &error);
            if (!path.isEmpty())
                opened = FileOpener::open(path);
        }
        // The endings below go by this text: if it is empty, no step reported an error, and
        // `opened` decides between the other two.
        shown = error;
    }
    if (!shown.isEmpty()) {
        Log::write(QStringLiteral("Erreur impression filaire: ") + shown);
        if (StillShown::isShown(this))
            showSnackBar(this, QStringLiteral("Erreur lors de l'impression: ") + shown, SnackBar::Kind::Error, 3000);
    } else if (!opened) {
        // Said as it is: nothing opened it, so nothing is ready to print.
        Log::write(QStringLiteral("⚠️ [Impression Filaire] Aucune application pour ouvrir ") + path);
        // The message carries the path, so that the user can find the file and open it by hand.
        if (StillShown::isShown(this))
            showSnackBar(this, SavedFileNotice::text(QStringLiteral("Ticket PDF enregistré"), path, false),
                         SnackBar::Kind::Warning, 6000);
    } else if (StillShown::isShown(this)) {
        // Opening the file prints nothing by itself, so the message sends the user to the print
        // menu of the program that shows it.
        showSnackBar(this,
                     QStringLiteral("PDF ouvert - Utilisez le menu d'impression de votre système pour imprimer. ")
                         + SavedFileNotice::text(QStringLiteral("Fichier"), path, true),
                     SnackBar::Kind::Success, 5000);
    }
    if (StillShown::isShown(this))
        requestRedraw();
}

// The PDF route builds its own document, but writes it with the same writeTicketFile as the wired
// route. Missing bytes and a failed write both fall through to the one error report at the end,
// with the reason left in `error`.
void Achat::generateAndPrintTicket()
{
    QString error;
    const std::optional<QByteArray> bytes = AchatDocuments::buildRecuPdfBytes(*m_state, &error);
    if (bytes) {
        const QString path = AchatDocuments::writeTicketFile(*bytes, m_state->valueText(QStringLiteral("vid")), &error);
        if (!path.isEmpty()) {
            // A file that nothing opens is no failure here: it has been written, so the message
            // becomes a warning that still gives the path, and the error report is skipped.
            const bool opened = FileOpener::open(path);
            if (StillShown::isShown(this))
                showSnackBar(this, SavedFileNotice::text(QStringLiteral("PDF généré"), path, opened),
                             opened ? SnackBar::Kind::Success : SnackBar::Kind::Warning, 5000);
            return;
        }
    }
    // Reached only when no file was written. The log entry is made even if the page is no longer
    // shown.
    Log::write(QStringLiteral("Erreur génération PDF: ") + error);
    if (StillShown::isShown(this))
        showSnackBar(this, QStringLiteral("Erreur lors de la génération: ") + error, SnackBar::Kind::Error, 3000);
}
