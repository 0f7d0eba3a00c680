/*
 * Lets the owner edit one product's alert threshold in a modal dialog and reports the result to
 * the product page. The constructor reads the stock once, derives a proposal from it and lays out
 * the form. The save button and the Enter key both lead to save(), which validates, locks the
 * buttons, stores, and closes the layer only on success. The page learns of the change through the
 * saved signal, rebuilds itself and shows the message.
 */
#include "product/detail/stock_alert_dialog.h"

#include "core/money/money.h"
#include "product/detail/product.h"
#include "product/detail/product_detail_widgets.h"
#include "product/detail/product_state.h"
#include "services/stock/stock_alert_service.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using namespace ProductDetailUi;

StockAlertDialog::StockAlertDialog(std::shared_ptr<StockAlert> alert, const QString &pid, QWidget *parent)
    : QWidget(parent), m_alert(std::move(alert)), m_pid(pid)
{
    setObjectName(QStringLiteral("stockAlertDialog"));
    // Read before the proposal, which is derived from it, and not refreshed while the dialog is
    // open.
    m_current = StockService::instance().getCurrentStock(pid);
    m_proposed = proposedThreshold(m_alert.get(), m_current);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    auto *title = label(QStringLiteral("⚑  Seuil d'alerte de stock"), Style::Tone::Accent, 18, Style::Weight::Bold);
    title->setObjectName(QStringLiteral("stockAlertTitle"));
    column->addWidget(title);
    auto *intro = label(QStringLiteral("Définissez le niveau à partir duquel vous souhaitez être averti(e)."),
                        Style::Tone::Secondary, 13);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("currentStockBox"));
    Style::setSurface(box, Style::Surface::Tinted);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 10, 12, 10);
    auto *current = label(QStringLiteral("▣  Stock actuel : ") + StockReading::realText(m_current),
                          Style::Tone::Text, 14, Style::Weight::Medium);
    current->setObjectName(QStringLiteral("currentStockText"));
    boxRow->addWidget(current, 1);
    // The pill shows the number the field starts with, so it can be the alert's own minimum rather
    // than half the stock. Without stock, only the field carries the proposal.
    if (m_current > 0) {
        auto *pill = new TintBadge(QStringLiteral("Suggestion : %1").arg(m_proposed), ColorRole::Income);
        pill->setRadius(10);
        pill->setContentsMargins(10, 3, 10, 3);
        Style::setFont(pill, 0, Style::Weight::Medium);
        pill->setObjectName(QStringLiteral("suggestionPill"));
        boxRow->addWidget(pill);
    }
    column->addWidget(box);

    column->addWidget(label(QStringLiteral("Seuil minimum"), Style::Tone::Text, 13, Style::Weight::Medium));
    auto *fieldRow = new QHBoxLayout;
    fieldRow->addWidget(label(QStringLiteral("↘"), Style::Tone::Accent, 18));
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("thresholdField"));
    m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    // Seen only once the field is emptied, because the proposal is at least 1 and fills it at the
    // start.
    m_field->setPlaceholderText(m_current > 0 ? QStringLiteral("Ex: %1").arg(qint64(std::floor(m_current / 2.0)))
                                              : QStringLiteral("Ex: 5"));
    m_field->setText(m_proposed >= 1 ? QString::number(m_proposed) : QString());
    Style::setFont(m_field, 15);
    fieldRow->addWidget(m_field, 1);
    column->addLayout(fieldRow);
    auto *help = label(QStringLiteral("L'alerte se déclenchera automatiquement quand le stock sera strictement inférieur à ce seuil."),
                       Style::Tone::Secondary, 12);
    help->setWordWrap(true);
    column->addWidget(help);
    m_error = label(QString(), Style::Tone::Error, 12);
    m_error->setObjectName(QStringLiteral("thresholdError"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Annuler"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setFlat(true);
    Style::setButton(m_cancel, Style::Button::Text);
    m_save = gradientButton(QStringLiteral("saveThresholdButton"), QStringLiteral("Enregistrer"), 40);
    m_save->setMinimumWidth(130);
    actions->addWidget(m_cancel);
    actions->addWidget(m_save);
    column->addLayout(actions);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_saving)
            return;
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->done();
    });
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    // Enter reaches save() even while the button is disabled, so the m_saving test in there is
    // still needed.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { save(); });
}

// A minimum of 12 in the alert gives 12 whatever the stock. Without one, a stock of 7 gives 3.5,
// rounded to 4; a stock of 0.6 gives 0.3, which rounds to 0 and is raised to 1.
qint64 StockAlertDialog::proposedThreshold(const StockAlert *alert, double currentStock)
{
    qint64 proposed = alert ? alert->minStock.value_or(0) : 0;
    if (proposed < 1) {
        if (currentStock > 0) {
            proposed = qint64(std::round(currentStock / 2.0));
            if (proposed == 0)
                proposed = 1;
        } else {
            proposed = 5;
        }
    }
    return proposed;
}

// Accepts whole numbers from 0 to 1e12. A value of 2.5 is refused because it differs from its
// floor, while 0 passes since that is how the alert is turned off. The upper bound also keeps the
// conversion to qint64 in save() within range.
QString StockAlertDialog::validate(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Veuillez saisir un seuil");
    const auto value = Money::readQuantity(trimmed);
    if (!value || *value < 0 || *value != std::floor(*value) || *value > 1e12)
        return QStringLiteral("Nombre positif requis");
    return QString();
}

void StockAlertDialog::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("◌") : QStringLiteral("Enregistrer"));
}

void StockAlertDialog::save()
{
    if (m_saving)
        return;
    const QString problem = validate(m_field->text());
    // Set on every attempt, so accepted text also clears the message of an earlier refusal.
    m_error->setText(problem);
    m_error->setVisible(!problem.isEmpty());
    if (!problem.isEmpty())
        return;
    setSaving(true);
    const qint64 threshold = qint64(Money::readQuantity(m_field->text()).value_or(0));
    const bool enabled = threshold > 0;
    // The maximum and the sales block are not editable here, so they are passed back as the alert
    // holds them; without an alert they go in as 0 and false.
    const StockOutcome outcome = StockService::instance().setStockAlert(
        m_pid, threshold, m_alert ? m_alert->maxStock.value_or(0) : 0, enabled, m_alert ? m_alert->blockSalesWhenLow : false);
    if (!outcome.ok()) {
        // Not stored: the dialog stays, with the reason.
        setSaving(false);
        const QString message = QStringLiteral("Erreur: ") + outcome.errorString();
        m_error->setText(message);
        m_error->show();
        SnackBars::error(this, message);
        return;
    }
    // Already under it: the owner is told now, not at the next hourly check.
    if (enabled)
        StockAlertService::instance().notifyLowStock(m_pid.trimmed());
    const QString message = enabled ? QStringLiteral("Seuil d'alerte mis à jour : %1").arg(threshold)
                                    : QStringLiteral("Alerte de stock désactivée (seuil à 0)");
    // m_saving is left on after a success, so nothing can be stored again while the layer closes.
    emit saved(message);
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done(true);
}

void Product::showStockAlertDialog(const std::shared_ptr<StockAlert> &alert, const QString &pid)
{
    auto *dialog = new StockAlertDialog(alert, pid);
    QPointer<Product> self = this;
    // The page can be gone, or alive but no longer shown, by the time the alert is stored. In both
    // cases neither the rebuild nor the green message takes place.
    connect(dialog, &StockAlertDialog::saved, this, [self](const QString &message) {
        if (!self || !StillShown::isShown(self))
            return;
        self->build();
        SnackBars::success(self, message);
    });
    ModalDialog::open(this, dialog, true);
}
