#pragma once

#include "models/boxes.h"
#include "shop/pages/pos/pos_detail_page.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

class EmptyState;
class QBoxLayout;
class QLayout;
class QVBoxLayout;

// The pieces the tabs of the point-of-sale screen are made of.
namespace PosDetailParts {

inline QString posDetailValue(const std::optional<QString> &text) { return text.value_or(QString()); }

template <class T>
QList<std::shared_ptr<T>> posDetailAll(StoreResult<TypedBox<T>> box)
{
    return box.ok() ? box.value().values() : QList<std::shared_ptr<T>>();
}

// A filter chip: chosen, it takes the brand colour.
class PosDetailChip : public TintFrame
{
public:
    PosDetailChip(const QString &label, std::function<void()> onTap, QWidget *parent)
        : TintFrame(parent, std::move(onTap)), m_label(Style::label(label, Style::Tone::Text, 13, Style::Weight::Medium, this))
    {
        setObjectName(QStringLiteral("filterChip"));
        setProperty("chipLabel", label);
        setRadius(8);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 5, 10, 5);
        layout->addWidget(m_label);
        setSelected(false);
    }
    void setSelected(bool selected)
    {
        setProperty("selected", selected);
        setFill(selected ? Tint(ColorRole::Accent) : Tint(ColorRole::SurfaceVariant), selected ? 0.15 : 1.0);
        setBorder(selected ? Tint(ColorRole::Accent) : Tint(ColorRole::Border), 1.0, selected ? 1.5 : 1.0);
        Style::setTone(m_label, selected ? Style::Tone::Accent : Style::Tone::Text);
    }

private:
    QLabel *m_label;
};

// The filter card's two columns, one third and two thirds, split by a thin rule.
QHBoxLayout *posDetailSplit(QLayout *left, QLayout *right, QWidget *parent);
QLabel *posDetailLabel(const QString &text, Style::Tone tone, int px, Style::Weight weight, QWidget *parent,
                       const QString &name = {});
// A glyph and a sentence, centred; the sentence is named `name`.
EmptyState *posDetailEmpty(const QString &icon, const QString &text, QWidget *parent,
                           const QString &name = QStringLiteral("tabEmpty"));
// A list tab: its widget and column, with the margins every tab has.
std::pair<QWidget *, QVBoxLayout *> posDetailTabView(const QString &name);
// `count` cards in `list`, or `empty` in its place when there is none.
void posDetailShowCount(VirtualCardGrid *list, QWidget *empty, int count);
// Item heights of a list whose cards come in `shapes` shapes (shapeOf(index)):
// each shape is measured once, on its first card.
void posDetailHeightsByShape(VirtualCardGrid *list, int shapes, std::function<int(int)> shapeOf,
                             VirtualCardGrid::CardFactory make);

// A list of records made as it scrolls, with cards of `shapes` heights
// (shapeOf of a record); show() lists other records in the same list.
template <class T>
struct PosDetailRecordList {
    VirtualCardGrid *list = nullptr;
    std::shared_ptr<QList<std::shared_ptr<T>>> shown = std::make_shared<QList<std::shared_ptr<T>>>();

    PosDetailRecordList(const QString &name, int shapes, std::function<int(const T &)> shapeOf,
                        std::function<QWidget *(const T &, QWidget *)> makeCard, QWidget *parent)
    {
        auto make = [shown = shown, makeCard](int index, QWidget *p) { return makeCard(*shown->at(index), p); };
        list = makeCardList(name, 0, 10, 0, make, parent);
        posDetailHeightsByShape(list, shapes, [shown = shown, shapeOf](int index) { return shapeOf(*shown->at(index)); }, make);
    }
    void show(const QList<std::shared_ptr<T>> &records, QWidget *empty)
    {
        *shown = records;
        posDetailShowCount(list, empty, int(shown->size()));
    }
};

// Puts `widget` in place of `*slot` in `layout` (none: at `index`).
void posDetailReplace(QBoxLayout *layout, QWidget **slot, QWidget *widget, int index);

} // namespace PosDetailParts

struct PosDetailPage::FilterPanel
{
    QFrame *frame = nullptr;
    QLabel *count = nullptr;
    QLabel *total = nullptr;
    QPushButton *reset = nullptr;
    QList<PosDetailParts::PosDetailChip *> left;
    QHBoxLayout *usersRow = nullptr;
    // The authors the user chips stand for, "Tous" first (none).
    QStringList authors;
    QList<PosDetailParts::PosDetailChip *> users;
    std::optional<QString> chosen;
};
