#pragma once

#include "services/sync/full_sync_run.h"

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;
class QVariantAnimation;

// The full-page screen of the full resynchronisation: a turning sync disc,
// the status line, the progress bar and its percentage, and on failure the
// error box with "Retour". It owns the run for as long as it is shown;
// going away cancels it.
class MakeUpdates : public QWidget
{
    Q_OBJECT
public:
    explicit MakeUpdates(QWidget *parent = nullptr);
    ~MakeUpdates() override;

    qint64 instanceId() const { return m_instanceId; }
    FullSyncRun *run() const { return m_run; }

    // progress × 100, cut to a whole number, and "%".
    static QString percentText(double progress);

signals:
    // The home shell replaced this screen (tests, and screens that watch).
    void homeShown();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Disc;

    void startRun();
    void refresh();
    void goHome();
    void onRetour();

    qint64 m_instanceId;
    QPointer<FullSyncRun> m_run;
    Disc *m_disc = nullptr;
    QLabel *m_status = nullptr;
    QGraphicsOpacityEffect *m_statusOpacity = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_percent = nullptr;
    QFrame *m_errorBox = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_retour = nullptr;
    QVariantAnimation *m_spinner = nullptr;
    QVariantAnimation *m_pulse = nullptr;
    bool m_leaving = false;
};
