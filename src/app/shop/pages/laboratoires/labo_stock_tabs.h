#pragma once

#include "platform/json.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class VirtualCardGrid;

// The consumables used by the kitchens ("production_cuisine") or their
// needs ("requisitions"): kept on this device only.
class LaboStockTab : public QWidget
{
    Q_OBJECT
public:
    enum class Side { Consommables, Besoins };

    explicit LaboStockTab(Side side, QWidget *parent = nullptr);

    Side side() const { return m_side; }
    void openAdd();

    // "—" when empty, the text when it is no whole number, else dd/MM/yyyy.
    static QString formatDate(const QString &text);
    // Every element of the JSON list: a copy of the object, or an empty map.
    static QList<Json> parseItems(const QString &itemsJson);
    static QString statutLabel(const QString &statut);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // One record as the list sorts and shows it (its lines are read when its card is made).
    struct Entry {
        qint64 order;
        QString kitchen, date, itemsJson, trailing, statut, text;
    };

    void rebuild();
    // After a change of the box: once, on the next turn, and only when shown.
    void scheduleRebuild();
    QWidget *makeCard(int index, QWidget *parent);
    void showDetail(const QString &kitchen, const QString &date, const QList<std::pair<QString, QString>> &extras,
                    const QList<Json> &items);

    Side m_side;
    QList<Entry> m_entries;
    VirtualCardGrid *m_grid = nullptr;
    QLabel *m_empty = nullptr;
    bool m_stale = true;
    bool m_rebuildQueued = false;
};

// The form of one consumption record or requisition, in a sheet.
class LaboStockForm : public QWidget
{
    Q_OBJECT
public:
    LaboStockForm(LaboStockTab::Side side, const QList<std::pair<QString, QString>> &kitchens, QWidget *parent = nullptr);

    void addLine();
    void removeLine(int index);
    void save();
    void setDateMs(qint64 ms);
    const QList<QVariantMap> &lines() const { return m_lines; }

private:
    void rebuildLines();

    LaboStockTab::Side m_side;
    QString m_laboratoireId;
    QString m_dateMs;
    QString m_statut = QStringLiteral("en_attente");
    QList<QVariantMap> m_lines;
    QWidget *m_dateField = nullptr;
    QWidget *m_text = nullptr;
    QVBoxLayout *m_linesLayout = nullptr;
};
