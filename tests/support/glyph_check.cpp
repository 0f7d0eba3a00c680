/*
 * Checks on what the screen can really draw. One walks a widget tree, collects the visible texts
 * by widget type and lays out each non-ASCII character to see whether a font has a glyph for it.
 * The other grabs a label as an image and measures the ink above its first letter.
 */
#include "support/glyph_check.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>

namespace {

// Zero-width characters that shape the glyphs around them and draw nothing.
bool drawsNothing(char32_t cp)
{
    // Variation selectors and the enclosing keycap are listed by code, since their category is not
    // among those tested before.
    return QChar::isSpace(cp) || QChar::category(cp) == QChar::Other_Control || QChar::category(cp) == QChar::Other_Format
           || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF) || cp == 0x20E3;
}

// Laid out as the widget would, with the fonts Qt falls back to: a glyph
// index of 0 is the font's missing-glyph box.
bool drawable(char32_t cp, const QFont &font)
{
    // Laying out text is slow and the same characters recur, so answers are kept per font and
    // character for the life of the process. A font installed later does not change them.
    static QHash<QString, bool> known;
    const QString key = font.key() + u'|' + QString::number(quint32(cp));
    if (const auto it = known.constFind(key); it != known.cend())
        return *it;
    QTextLayout layout(QString::fromUcs4(&cp, 1), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // No run at all counts as not drawable, as does a single glyph of index 0.
    bool ok = !runs.isEmpty();
    for (const QGlyphRun &run : runs) {
        for (const quint32 glyph : run.glyphIndexes())
            ok = ok && glyph != 0;
    }
    known.insert(key, ok);
    return ok;
}

void checkText(QString text, const QFont &font, QStringList *missing)
{
    // Rich text is reduced to what is shown, so tags and entities are not checked as characters.
    if (Qt::mightBeRichText(text))
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
    for (const char32_t cp : text.toUcs4()) {
        // Cheapest tests first: ASCII is taken as drawable and never laid out.
        if (cp < 0x80 || drawsNothing(cp) || drawable(cp, font))
            continue;
        const QString entry = QStringLiteral("U+%1 « %2 » in « %3 »")
                                  .arg(QString::number(quint32(cp), 16).toUpper(), QString::fromUcs4(&cp, 1), text);
        if (!missing->contains(entry))
            missing->append(entry);
    }
}

void checkActions(const QList<QAction *> &actions, const QFont &font, QStringList *missing)
{
    for (const QAction *action : actions) {
        checkText(action->text(), font, missing);
        // Submenus are followed to their full depth.
        if (action->menu())
            checkActions(action->menu()->actions(), font, missing);
    }
}

} // namespace

QStringList missingGlyphs(const QWidget *root)
{
    QStringList missing;
    // `findChildren` gives descendants only, so the root is put in by hand.
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets.append(child);
    for (const QWidget *w : widgets) {
        const QFont font = w->font();
        if (const auto *label = qobject_cast<const QLabel *>(w))
            checkText(label->text(), font, &missing);
        if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            checkText(button->text(), font, &missing);
        if (const auto *field = qobject_cast<const QLineEdit *>(w)) {
            checkText(field->text(), font, &missing);
            checkText(field->placeholderText(), font, &missing);
        }
        if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                checkText(combo->itemText(i), font, &missing);
        }
        checkActions(w->actions(), font, &missing);
    }
    return missing;
}

int accentRowsOfFirstLetter(QLabel *label)
{
    const QImage image = label->grab().toImage();
    const QRect text = label->contentsRect();
    const int width = QFontMetrics(label->font()).horizontalAdvance(label->text().left(1));
    // The bottom right pixel stands for the background, so nothing may be drawn in that corner.
    const int paper = qGray(image.pixel(image.width() - 1, image.height() - 1));
    QList<int> inked;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = text.left(); x < text.left() + width && x < image.width(); ++x) {
            // The margin of 90 grey levels leaves out the faint edges of smoothed glyphs.
            if (std::abs(qGray(image.pixel(x, y)) - paper) > 90) {
                inked << y;
                break;
            }
        }
    }
    // A run of rows, a gap, then the letter; an accent cut at the top
    // starts on the first row.
    if (inked.isEmpty() || inked.first() == 0)
        return 0;
    // Rows 3, 4, 5, 9, 10 give 3: the run breaks between 5 and 9.
    int rows = 1;
    while (rows < inked.size() && inked[rows] == inked[rows - 1] + 1)
        ++rows;
    // Without a gap the run reaches the last row, meaning there is no separate accent.
    return rows < inked.size() ? rows : 0;
}
