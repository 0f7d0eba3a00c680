#pragma once

#include "shop/pages/caisse/caisse_session.h"

#include <QTimer>
#include <QWidget>

class QVBoxLayout;

// "Détails de la Caisse": one session, its times, float and closing
// balance, who ran it, the money per payment mode with reductions and
// expenses, and the final balance. A closed session can be corrected in
// its summary. Figures are computed again when the sales or registers
// change and when the summary is closed, never at each paint.
class CaisseDetailPage : public QWidget
{
    Q_OBJECT
public:
    explicit CaisseDetailPage(const AllCaisse &record, QWidget *parent = nullptr);

    const AllCaisse &record() const { return m_record; }
    bool isOpen() const { return m_open; }
    const CaisseSession::SplitFigures &figures() const { return m_figures; }
    const CaisseSession::Bounds &bounds() const { return m_bounds; }

    // Recomputes everything from the boxes and draws it again.
    void recompute();
    // Opens the summary of the session (the "Corriger" button).
    void openCorrection();

signals:
    void redrawn();

private:
    void draw();
    QWidget *buildHeaderCard(QWidget *parent);
    QWidget *buildStatusCards(QWidget *parent);
    QWidget *buildSoldesSection(QWidget *parent);
    QWidget *buildActionsCard(QWidget *parent);

    AllCaisse m_record;
    CaisseSession::CurrentUser m_user;
    CaisseSession::UserNames m_names;
    CaisseSession::Bounds m_bounds;
    CaisseSession::SplitFigures m_figures;
    bool m_open = false;
    QVBoxLayout *m_column = nullptr;
    QTimer m_recompute;
};
