/*
 * Builds the small widgets the invoice screens share: a gradient title bar, a styled label, a
 * list-row button and a helper that empties a layout. The title bar's constructor puts the back
 * arrow and the title column in one row, and addAction() appends to that same row, so buttons
 * appear from left to right in the order of the calls. The subtitle label exists from the start
 * but hidden, and setSubtitle() fills and shows it.
 */
#include "crm/facture/facture_widgets.h"

#include "ui/app_theme.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

FactureTitleBar::FactureTitleBar(const QString &title, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("factureTitleBar"));
    setFixedHeight(56);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(8, 4, 8, 4);
    auto *back = new QToolButton(this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setAutoRaise(true);
    back->setProperty("button", QStringLiteral("onBrand"));
    Style::setFont(back, 20);
    connect(back, &QToolButton::clicked, this, [onBack] {
        if (onBack)
            onBack();
    });
    m_row->addWidget(back);
    auto *column = new QVBoxLayout();
    column->setSpacing(0);
    m_title = factureLabel(title, 13, true, Style::Tone::OnPrimary, this);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_subtitle = factureLabel(QString(), 9, false, Style::Tone::OnPrimary, this);
    m_subtitle->setObjectName(QStringLiteral("subtitleLabel"));
    m_subtitle->hide();
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    // Stretch 1 gives the title column the spare width, which pushes the buttons added later to
    // the right end.
    m_row->addLayout(column, 1);
}

void FactureTitleBar::setSubtitle(const QString &text)
{
    m_subtitle->setText(text);
    // An empty text hides the line again, so it takes no height under the title.
    m_subtitle->setVisible(!text.isEmpty());
}

QToolButton *FactureTitleBar::addAction(const QString &objectName, const QString &glyph, const QString &tooltip,
                                        std::function<void()> onClick)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setText(glyph);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setProperty("button", QStringLiteral("onBrand"));
    Style::setFont(button, 18);
    connect(button, &QToolButton::clicked, this, [onClick] {
        if (onClick)
            onClick();
    });
    m_row->addWidget(button);
    return button;
}

void FactureTitleBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g = AppTheme::primaryGradient();
    g.setStart(0, 0);
    // Tied to the current size at each paint, so the gradient still runs from corner to corner
    // after a resize.
    g.setFinalStop(width(), height());
    p.fillRect(rect(), g);
}

QLabel *factureLabel(const QString &text, int pointSize, bool bold, Style::Tone tone, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    Style::setTone(label, tone);
    return label;
}

void clearFactureLayout(QLayout *layout)
{
    // The remaining items move up after each takeAt(0), so the loop reaches them all and ends on
    // null. takeAt() hands over the item, which is why it is deleted here.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
}

QPushButton *factureRowButton(const QString &text, bool chosen, QWidget *parent)
{
    QPushButton *button = Style::button(QString(), chosen ? Style::Button::Outlined : Style::Button::Subtle, parent);
    // The button's own text is empty, so without this a screen reader would find no name on it.
    button->setAccessibleName(text);
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(10, 8, 10, 8);
    QLabel *label = Style::label(text, chosen ? Style::Tone::Accent : Style::Tone::Text, 14,
                                 chosen ? Style::Weight::Bold : Style::Weight::Normal, button);
    // Mouse events go through the label to the button, so the text area reacts like the rest of
    // the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label, 1);
    return button;
}
