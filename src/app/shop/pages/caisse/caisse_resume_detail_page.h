#pragma once

#include "models/boxes.h"
#include "platform/json.h"
#include "ui/style.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;
class ModalDialog;

// "Détail résumé financier": the sales, expenses and credit sales of one
// session with their totals, payments and sold lines, and their
// correction: adding a record, editing a sale, deleting a record. Each
// correction is written locally and queued for the server.
class CaisseResumeDetailPage : public QWidget
{
    Q_OBJECT
public:
    using UserName = std::function<QString(const QString &id)>;

    // `sessionId`: the session's cid; its register's sales are taken by it,
    // the others by the window.
    CaisseResumeDetailPage(std::optional<QDateTime> dateDebut, std::optional<QDateTime> dateFin, QString sessionUserId,
                           QString debutText, QString finText, UserName getUserName, QString sessionId = QString(),
                           QWidget *parent = nullptr);

    struct Selection {
        QList<std::shared_ptr<AllVente>> ventes;
        QList<std::shared_ptr<AllVente>> depenses;
        QList<std::shared_ptr<AllVente>> credits;
    };
    // `credit`: what the credit sales still wait for; what they took at
    // once is in `total`.
    struct Totals {
        double total = 0;
        double depense = 0;
        double credit = 0;
    };
    Selection getVentesForSession() const;
    static Totals calculateSalesData(const Selection &selection);
    // "mode : amount F" lines of one record.
    static QStringList paymentDetailsForVente(const AllVente &vente);

    // The sold lines and the catalogue, indexed once per drawing.
    class Lines
    {
    public:
        static Lines read();
        // Cart-line maps (key, nom, prix, qt, pid, image) of one record.
        QList<Json> of(const AllVente &vente) const;
        // The stored lines of a sale.
        QList<std::shared_ptr<AllItem>> itemsOf(const QString &vid) const { return m_byVid.value(vid); }

    private:
        QHash<QString, QList<std::shared_ptr<AllItem>>> m_byVid;
        QHash<QString, std::shared_ptr<AllProduct>> m_productByPid;
        QHash<quint32, std::shared_ptr<AllProduct>> m_productByKey;
    };

    void showAddDialog(const QString &type);
    // Validates and writes; false (with its message) when the input is refused.
    bool addVente(const QString &client, const QDateTime &when, const QString &mode, const QString &motif,
                  const QString &type, const QString &amountText);
    void confirmDelete(const std::shared_ptr<AllVente> &vente);
    void deleteVente(const std::shared_ptr<AllVente> &vente);
    void openEditVente(const std::shared_ptr<AllVente> &vente);

    // Whether the shop lets a sale be edited / deleted here.
    static bool canModify();
    static bool canDelete();

    void redraw();

signals:
    void redrawn();

private:
    // Says `done` once the turn's writes are on the disk.
    void saidOnceKept(const QString &done);
    QWidget *buildSection(const QString &title, const QList<std::shared_ptr<AllVente>> &records, const QString &icon,
                          const QString &type, const Lines &lines, QWidget *parent);
    QWidget *buildEntry(const std::shared_ptr<AllVente> &vente, Style::Tone tone, const Lines &lines, QWidget *parent);
    QWidget *buildItemsForVente(const AllVente &vente, const Lines &lines, QWidget *parent);

    const std::optional<QDateTime> m_dateDebut;
    const std::optional<QDateTime> m_dateFin;
    const QString m_sessionUserId;
    const QString m_debutText;
    const QString m_finText;
    const UserName m_getUserName;
    const QString m_sessionId;
    std::optional<QString> m_currentUser;

    QVBoxLayout *m_column = nullptr;
    QTimer m_redraw;
};
