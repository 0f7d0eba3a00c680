#pragma once

#include "models/table_records.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

// The tables of a restaurant: each table with its display number, covers,
// open-tab state and amount, and the QR code of its public order link. The
// "+" opens the add form; a card opens the edit dialog. An empty box is
// filled from the server at start and on "Réactualiser".
class Tabale : public QWidget
{
    Q_OBJECT
public:
    explicit Tabale(QWidget *parent = nullptr);
    ~Tabale() override;

    const QList<std::shared_ptr<AllTabale>> &displayedTables() const { return m_tables; }
    std::optional<QString> shopId() const { return m_shopId; }

    void loadTables();
    // `done` runs when the fetch is over (whatever came of it).
    void fetchTabalesIfEmpty(std::function<void()> done = {});

    static QString tableDisplayNumber(const AllTabale &table);
    // How many of the shop's stored tables show each display number. Two
    // tables made offline on two devices may share one; nothing refuses it,
    // but their links lead to one table and a waiter takes one for the other.
    static QHash<QString, int> displayNumberUses();
    QString tableQrUrl(const AllTabale &table) const;
    // The public order link of a table: the service host over HTTPS,
    // "/?k=carte&shop=", the shop id, "&table=", the display number, both
    // values percent-encoded.
    static QString qrUrlFor(const QString &shopId, const QString &displayNumber);
    bool isTableOccupied(const AllTabale &table) const;
    qint64 tableAmount(const AllTabale &table) const;
    qint64 occupiedTablesAmount() const;
    static int gridCrossAxisCount(int width);
    static std::optional<QString> registerPointDeVenteId();

    void openAddTable();
    void openEditDialog(const std::shared_ptr<AllTabale> &table);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void scheduleRebuild();
    QWidget *buildCard(const std::shared_ptr<AllTabale> &table, int qrSide, const std::optional<QString> &pointDeVente,
                       int tablesOfItsNumber);
    std::shared_ptr<AllVentab> openTabOf(const AllTabale &table, const std::optional<QString> &pointDeVente) const;

    QList<std::shared_ptr<AllTabale>> m_tables;
    std::optional<QString> m_shopId;
    QLabel *m_total = nullptr;
    QLabel *m_occupied = nullptr;
    QScrollArea *m_scroll = nullptr;
    QTimer *m_rebuildTimer = nullptr;
    int m_columns = 0;
    int m_loadGeneration = 0;
};
