/*
 * Shows the address book as a searchable list and hands the chosen person back to the screen that
 * opened it. Loading runs in two asynchronous steps, permission and then reading, and each records
 * its outcome in the loading, permission and error members. From those members and the search
 * text, refresh works out which page to show. The list model only holds copies for painting, so a
 * click goes back by row number to the entries themselves. The pick leaves as the result of the
 * navigator's pop, and open turns it into the optional value its caller receives.
 */
#include "ui/contacts/contacts.h"

#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/style.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The vCard book asks for its file through this screen's dialog.
const bool contactsFileDialogInstalled = [] {
    // The bool exists so that its initialiser installs this callback without anyone calling it;
    // the dialog itself opens only when the callback runs. A context that is not a widget casts to
    // null, which gives a dialog without parent, and a cancelled dialog returns an empty string.
    VcfAddressBook::setChooseFile([](QObject *context) {
        return QFileDialog::getOpenFileName(qobject_cast<QWidget *>(context),
                                            QStringLiteral("Choisir le fichier de contacts (.vcf)"),
                                            QStandardPaths::writableLocation(QStandardPaths::HomeLocation),
                                            QStringLiteral("Contacts vCard (*.vcf *.vcard)"));
    });
    return true;
}();

// Start above Qt::UserRole to stay clear of Qt's own roles. refresh writes them and
// ContactDelegate reads them, so both sides must agree on the types: a byte array for
// ThumbnailRole, strings for the others.
enum Role { NameRole = Qt::UserRole + 1, PhoneRole, ThumbnailRole, InitialsRole };

// Drops everything but digits so that differently written numbers can be compared: "+221 77-123"
// becomes "22177123".
QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c.isDigit())
            digits.append(c);
    return digits;
}

// One row: avatar on the brand gradient, bold name, phone, forward arrow.
// Painted on demand, so rows cost nothing until they scroll into view.
class ContactDelegate : public QStyledItemDelegate
{
public:
    ContactDelegate(const QWidget *screen, QObject *parent) : QStyledItemDelegate(parent), m_screen(screen) {}

    int avatar() const { return PlatformAdaptive::isDesktop(m_screen) ? 56 : 50; }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The avatar plus 20, so 76 on desktop and 70 elsewhere. It must not depend on the index,
        // because the list is told that its rows are uniform.
        return QSize(200, avatar() + 20);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Leaves 8 pixels between neighbouring cards. A desktop row of 76 gives a card of 68, in
        // which the 56 pixel avatar has 6 above and below.
        const QRect r = option.rect.adjusted(12, 4, -12, -4);
        p->setPen(Qt::NoPen);
        p->setBrush(
            AppTheme::color(option.state & QStyle::State_MouseOver ? ColorRole::SurfaceVariant : ColorRole::Surface));
        p->drawRoundedRect(r, 12, 12);

        const int size = avatar();
        const QRectF circle(r.left() + 8, r.center().y() - size / 2.0, size, size);
        // The theme's gradient is stretched over this avatar only, corner to corner. It is painted
        // even when there is a photo, and so shows through the photo's transparent parts.
        QLinearGradient g = AppTheme::primaryGradient();
        g.setStart(circle.topLeft());
        g.setFinalStop(circle.bottomRight());
        p->setBrush(g);
        p->drawEllipse(circle);
        const QByteArray thumb = index.data(ThumbnailRole).toByteArray();
        // Bytes that cannot be decoded give a null image, just as a missing thumbnail does, so
        // both cases end up with the initials.
        const QImage photo = thumb.isEmpty() ? QImage() : QImage::fromData(thumb);
        if (!photo.isNull()) {
            QPainterPath clip;
            clip.addEllipse(circle);
            p->setClipPath(clip);
            // Fills the circle without distortion and lets the clip cut the excess: a 200 x 100
            // photo in a 50 pixel circle is drawn 100 x 50, losing 25 on the left and on the
            // right.
            const QSizeF drawn = QSizeF(photo.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
            p->drawImage(QRectF(circle.center().x() - drawn.width() / 2, circle.center().y() - drawn.height() / 2,
                                drawn.width(), drawn.height()),
                         photo);
            // Without this the clip would still apply to the name, the phone and the arrow, which
            // lie outside the circle.
            p->setClipping(false);
        } else {
            QFont f = option.font;
            f.setBold(true);
            f.setPixelSize(size / 3);
            p->setFont(f);
            p->setPen(AppTheme::color(ColorRole::OnPrimary));
            p->drawText(circle, Qt::AlignCenter, index.data(InitialsRole).toString());
        }

        const int textLeft = int(circle.right()) + 14;
        // Ends more than 36 pixels before the card's right edge, clear of the arrow, whose box
        // starts 32 before it.
        const QRect textArea(textLeft, r.top() + 6, r.right() - 36 - textLeft, r.height() - 12);
        QFont nameFont = option.font;
        nameFont.setBold(true);
        nameFont.setPixelSize(PlatformAdaptive::isDesktop(m_screen) ? 16 : 15);
        p->setFont(nameFont);
        p->setPen(AppTheme::color(ColorRole::Text));
        const QString phone = index.data(PhoneRole).toString();
        // Has to be the font the name is painted with, otherwise the elided text may not fit its
        // rectangle.
        const QFontMetrics fm(nameFont);
        // With a phone number the name sits at the bottom of the upper half, right above the
        // number; alone it is centred in the whole height.
        const QRect nameRect = phone.isEmpty()
            ? textArea
            : QRect(textArea.left(), textArea.top(), textArea.width(), textArea.height() / 2);
        p->drawText(nameRect, Qt::AlignLeft | (phone.isEmpty() ? Qt::AlignVCenter : Qt::AlignBottom),
                    fm.elidedText(index.data(NameRole).toString(), Qt::ElideRight, nameRect.width()));
        if (!phone.isEmpty()) {
            QFont small = option.font;
            small.setPixelSize(13);
            p->setFont(small);
            p->setPen(AppTheme::color(ColorRole::SecondaryText));
            // The grouping is for display only; PhoneRole keeps the number as stored.
            p->drawText(QRect(textArea.left(), textArea.center().y() + 2, textArea.width(), textArea.height() / 2),
                        Qt::AlignLeft | Qt::AlignTop, QStringLiteral("☎ ") + Contacts::formatPhoneNumber(phone));
        }
        p->setPen(AppTheme::color(ColorRole::HintText));
        p->drawText(QRect(r.right() - 32, r.top(), 24, r.height()), Qt::AlignCenter, QStringLiteral("›"));
        p->restore();
    }

private:
    // Not owned. The delegate is a child of the list, which lives inside this screen, so the
    // pointer stays valid as long as rows are painted.
    const QWidget *m_screen;
};

// Builds one page of the stack: icon disc, title, text and, when `retry` is given, a button. The
// new widgets come back through the pointer arguments so that the constructor can fill or connect
// them; `title` and `text` must not be null. Object names of the children derive from
// `objectName`: "contactsEmpty" gives "contactsEmptyIcon".
QWidget *messageView(const QString &objectName, const QString &icon, Style::Surface disc, QLabel **title, QLabel **text,
                     QWidget *parent, QPushButton **retry = nullptr)
{
    auto *view = new QWidget(parent);
    view->setObjectName(objectName);
    auto *layout = new QVBoxLayout(view);
    layout->addStretch(1);
    auto *glyph = Style::label(icon, Style::Tone::Secondary, 38, Style::Weight::Normal, view);
    glyph->setObjectName(objectName + QStringLiteral("Icon"));
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setFixedSize(88, 88);
    Style::setSurface(glyph, disc);
    // Half of the fixed 88 pixel side, which turns the square label into a disc.
    Style::setCorners(glyph, 44);
    layout->addWidget(glyph, 0, Qt::AlignHCenter);
    *title = Style::label(QString(), Style::Tone::Text, 18, Style::Weight::Bold, view);
    (*title)->setObjectName(objectName + QStringLiteral("Title"));
    (*title)->setAlignment(Qt::AlignCenter);
    layout->addWidget(*title);
    *text = Style::label(QString(), Style::Tone::Secondary, 14, Style::Weight::Normal, view);
    (*text)->setObjectName(objectName + QStringLiteral("Text"));
    (*text)->setAlignment(Qt::AlignCenter);
    (*text)->setWordWrap(true);
    layout->addWidget(*text);
    if (retry) {
        *retry = Style::button(QStringLiteral("↻  Réessayer"), Style::Button::Outlined, view);
        (*retry)->setObjectName(objectName + QStringLiteral("Retry"));
        (*retry)->setMinimumHeight(40);
        layout->addWidget(*retry, 0, Qt::AlignHCenter);
    }
    // Twice the stretch above the icon, so the block sits higher than the middle: of 300 spare
    // pixels, 100 go above and 200 below.
    layout->addStretch(2);
    return view;
}
} // namespace

// Builds the bar, the search field and the stacked pages, connects them and starts loading at
// once. getAllContacts has to come last, since it calls refresh, which uses the search field, the
// stack and the labels without checking them.
Contacts::Contacts(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("contactsScreen"));
    Style::setSurface(this, Style::Surface::Page);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("contactsBar"));
    Style::setSurface(bar, Style::Surface::Brand);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 10, 16, 10);
    auto *back = Style::button(QStringLiteral("←"), Style::Button::OnBrand, bar);
    back->setObjectName(QStringLiteral("contactsBack"));
    back->setFixedSize(40, 40);
    Style::setFont(back, 22);
    auto *title = Style::label(QStringLiteral("☎  Répertoire"), Style::Tone::OnPrimary, 19, Style::Weight::Bold, bar);
    barLayout->addWidget(back);
    barLayout->addWidget(title, 1);
    layout->addWidget(bar);

    auto *searchRow = new QWidget(this);
    auto *searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 12, 16, 8);
    m_search = new QLineEdit(searchRow);
    m_search->setObjectName(QStringLiteral("contactSearch"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher un contact..."));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(42);
    searchLayout->addWidget(m_search);
    layout->addWidget(searchRow);

    m_stack = new QStackedWidget(this);
    // Reused as outputs by the messageView calls, so the texts of a page must be set before the
    // next call overwrites the pointers. Labels that refresh changes later are kept in members
    // instead.
    QLabel *t = nullptr;
    QLabel *x = nullptr;
    QPushButton *retryPermission = nullptr;
    QPushButton *retryError = nullptr;
    QWidget *loading =
        messageView(QStringLiteral("contactsLoading"), QStringLiteral("☎"), Style::Surface::Info, &t, &x, m_stack);
    t->setText(QStringLiteral("◌"));
    x->setText(QStringLiteral("Chargement des contacts..."));
    QWidget *permission = messageView(QStringLiteral("contactsPermission"), QStringLiteral("⊘"),
                                      Style::Surface::Expense, &t, &x, m_stack, &retryPermission);
    t->setText(QStringLiteral("Accès aux contacts refusé"));
    x->setText(QStringLiteral("Veuillez autoriser l'accès aux contacts dans les paramètres de l'application"));
    QWidget *error = messageView(QStringLiteral("contactsError"), QStringLiteral("⚠"), Style::Surface::Warning, &t,
                                 &m_errorText, m_stack, &retryError);
    t->setText(QStringLiteral("Erreur"));
    QWidget *empty = messageView(QStringLiteral("contactsEmpty"), QStringLiteral("☎"), Style::Surface::Subtle,
                                 &m_emptyTitle, &m_emptyText, m_stack);
    // Relies on the "Icon" suffix that messageView appends; refresh uses the pointer without a
    // null check, so the two names must change together.
    m_emptyIcon = empty->findChild<QLabel *>(QStringLiteral("contactsEmptyIcon"));
    m_list = new QListView(m_stack);
    m_list->setObjectName(QStringLiteral("contactList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    // Standard items are editable by default, so a double click would otherwise open a text editor
    // on the row.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Style::setSurface(m_list, Style::Surface::Transparent);
    m_list->viewport()->setAutoFillBackground(false);
    m_model = new QStandardItemModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ContactDelegate(this, m_list));
    // The order is a contract with refresh, which selects pages by index: loading 0, permission 1,
    // error 2, empty 3, list 4.
    for (QWidget *w : {loading, permission, error, empty, static_cast<QWidget *>(m_list)})
        m_stack->addWidget(w);
    layout->addWidget(m_stack, 1);

    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        // Must run before refresh, which reads m_filtered; the other way round the list would lag
        // one change behind the field.
        filterContacts();
        refresh();
    });
    connect(retryPermission, &QPushButton::clicked, this, &Contacts::getAllContacts);
    connect(retryError, &QPushButton::clicked, this, &Contacts::getAllContacts);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { choose(index.row()); });

    getAllContacts();
}

// Without a navigator `done` is called at once with nothing. Otherwise it runs when the route
// reports its pop. That connection has no receiver object, so it does not end with the caller's
// widget: a `done` that captures a widget has to guard against its deletion itself.
void Contacts::open(QWidget *context, std::function<void(const std::optional<ContactPick> &)> done)
{
    Navigator *nav = Navigator::of(context);
    if (!nav) {
        if (done)
            done(std::nullopt);
        return;
    }
    PageRoute *route = nav->push(new Contacts);
    QObject::connect(route, &PageRoute::popped, [done](const QVariant &result) {
        if (!done)
            return;
        // An invalid result, or one of another type, is reported as no pick, so callers have a
        // single case to handle.
        if (result.canConvert<ContactPick>() && result.isValid())
            done(result.value<ContactPick>());
        else
            done(std::nullopt);
    });
}

// Starts a load; the two retry buttons come here as well. Each call takes a new generation number,
// and a callback gives up when the number it captured is no longer current: after a retry, a late
// answer to load 1 is dropped while load 2 goes on. m_all is replaced only on success, so a failed
// reload keeps the earlier entries.
void Contacts::getAllContacts()
{
    const int generation = ++m_loadGeneration;
    m_loading = true;
    m_error.reset();
    refresh();
    // The answers can arrive after the screen is gone. The pointer is then null, and it must be
    // tested before the generation is read through it.
    QPointer<Contacts> self(this);
    AddressBook::instance().requestPermission(this, [self, generation](AddressBookPermission answer) {
        if (!self || self->m_loadGeneration != generation)
            return;
        // Limited access is enough to go on to reading; any other answer ends the load.
        self->m_permission = answer == AddressBookPermission::Granted || answer == AddressBookPermission::Limited;
        // Still shows the loading page, since m_loading stays true until the load has ended.
        self->refresh();
        if (!self->m_permission) {
            self->m_loading = false;
            self->m_error = QStringLiteral("Permission d'accès aux contacts refusée");
            self->refresh();
            return;
        }
        AddressBook::instance().readEntries(
            self, [self, generation](const std::optional<QList<AddressBookEntry>> &entries, const QString &error) {
                if (!self || self->m_loadGeneration != generation)
                    return;
                self->m_loading = false;
                // Nothing at all means that reading failed. A list that is present but empty is a
                // success and leads to the page for an empty book.
                if (!entries) {
                    self->m_error = QStringLiteral("Erreur lors du chargement des contacts: ") + error;
                } else {
                    // The filtered entries follow the search text only.
                    self->m_all = sorted(*entries);
                }
                self->refresh();
            });
    });
}

// Sorts the copy it receives. Entries without a name count as "" and come first, capitals come
// before small letters ("Zoe" before "awa"), and entries with equal names keep the order the
// address book gave them.
QList<AddressBookEntry> Contacts::sorted(QList<AddressBookEntry> entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const AddressBookEntry &a, const AddressBookEntry &b) {
        return a.displayName.value_or(QString()) < b.displayName.value_or(QString());
    });
    return entries;
}

// Finds the query anywhere in the name, ignoring case, or its digits in sequence within a number:
// "77 12" is reduced to 7712 and matches "+221 77 123". A blank query returns nothing rather than
// everything; for an empty field refresh and choose use m_all instead.
QList<AddressBookEntry> Contacts::matching(const QList<AddressBookEntry> &entries, const QString &search)
{
    const QString query = search.toLower().trimmed();
    if (query.isEmpty())
        return {};
    const QString digits = digitsOf(query);
    QList<AddressBookEntry> out;
    for (const AddressBookEntry &entry : entries) {
        bool match = entry.displayName.value_or(QString()).toLower().contains(query);
        // Stops at the first number that matches. The test for empty digits is essential: each
        // string contains the empty string, so a query of letters alone would match everyone who
        // has a number.
        for (qsizetype i = 0; !match && !digits.isEmpty() && i < entry.phones.size(); ++i)
            match = digitsOf(entry.phones.at(i)).contains(digits);
        if (match)
            out.append(entry);
    }
    return out;
}

void Contacts::filterContacts()
{
    m_filtered = matching(m_all, m_search->text());
}

// Uses the first two words, not the first and the last: "Awa Marie Diop" gives "AM", "awa" gives
// "A", and an empty name gives "?".
QString Contacts::initials(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    // Static so that the pattern is built once instead of for each row that refresh fills.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.size() >= 2)
        return (words.at(0).left(1) + words.at(1).left(1)).toUpper();
    return name.left(1).toUpper();
}

// Groups only the lengths it knows and returns other input unchanged, punctuation included. Nine
// digits are split 2-3-2-2, so "771234567" becomes "77 123 45 67"; a number starting with 221 must
// have twelve digits in all.
QString Contacts::formatPhoneNumber(const QString &number)
{
    const QString d = digitsOf(number);
    if (d.size() < 9)
        return number;
    if (d.startsWith(QStringLiteral("221"))) {
        if (d.size() != 12)
            return number;
        return QStringList{d.mid(0, 3), d.mid(3, 2), d.mid(5, 2), d.mid(7, 2), d.mid(9, 3)}.join(u' ');
    }
    if (d.size() != 9)
        return number;
    return QStringList{d.mid(0, 2), d.mid(2, 3), d.mid(5, 2), d.mid(7, 2)}.join(u' ');
}

ContactPick Contacts::pickOf(const AddressBookEntry &entry)
{
    ContactPick pick;
    pick.name = entry.displayName.value_or(QString());
    pick.phone = entry.phones.isEmpty() ? QString() : entry.phones.first();
    pick.thumbnail = entry.thumbnail;
    return pick;
}

// The one place that turns state into a page, to be called after each change of that state. The
// order of the tests matters: loading hides everything else, a refused permission wins over the
// error text stored with it, and an error hides entries left from an earlier load.
void Contacts::refresh()
{
    const bool searching = !m_search->text().isEmpty();
    const QList<AddressBookEntry> &shown = searching ? m_filtered : m_all;
    if (m_loading) {
        m_view = View::Loading;
    } else if (!m_permission) {
        m_view = View::Permission;
    } else if (m_error) {
        m_view = View::Error;
        m_errorText->setText(m_error->isEmpty() ? QStringLiteral("Une erreur est survenue") : *m_error);
    } else if (shown.isEmpty()) {
        m_view = searching ? View::NoResult : View::Empty;
        m_emptyIcon->setText(searching ? QStringLiteral("⊘") : QStringLiteral("☎"));
        m_emptyTitle->setText(searching ? QStringLiteral("Aucun résultat") : QStringLiteral("Aucun contact"));
        m_emptyText->setText(searching ? QStringLiteral("Aucun contact ne correspond à votre recherche")
                                       : QStringLiteral("Votre répertoire est vide"));
    } else {
        m_view = View::List;
        m_model->clear();
        // Rows are rebuilt in the order of `shown`, so row i of the model is entry i of that list;
        // choose depends on this.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const AddressBookEntry &entry = shown.at(i);
            auto *item = new QStandardItem;
            const QString name = entry.displayName.value_or(QString());
            item->setData(name, NameRole);
            item->setData(entry.phones.isEmpty() ? QString() : entry.phones.first(), PhoneRole);
            item->setData(entry.thumbnail.value_or(QByteArray()), ThumbnailRole);
            item->setData(initials(name), InitialsRole);
            // An entry without an identifier falls back to its position, so its description can
            // change when the list is filtered.
            item->setData(QStringLiteral("contact_") + entry.identifier.value_or(QString::number(i)),
                          Qt::AccessibleDescriptionRole);
            m_model->appendRow(item);
        }
    }
    switch (m_view) {
    case View::Loading:
        m_stack->setCurrentIndex(0);
        break;
    case View::Permission:
        m_stack->setCurrentIndex(1);
        break;
    case View::Error:
        m_stack->setCurrentIndex(2);
        break;
    case View::Empty:
    // Both cases share one page; only the icon and texts set above tell them apart.
    case View::NoResult:
        m_stack->setCurrentIndex(3);
        break;
    case View::List:
        m_stack->setCurrentIndex(4);
        break;
    }
}

void Contacts::choose(int row)
{
    // Must choose the list by the same test as refresh, because a row number only has a meaning in
    // the list on screen. The range check also covers an invalid index, whose row is -1.
    const QList<AddressBookEntry> &shown = m_search->text().isEmpty() ? m_all : m_filtered;
    if (row < 0 || row >= shown.size())
        return;
    if (Navigator *nav = Navigator::enclosing(this))
        nav->pop(QVariant::fromValue(pickOf(shown.at(row))));
}
