#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// A short message at the bottom of the window that goes away by itself.
// One at a time per window: a new one replaces the one shown.
class SnackBar : public QFrame
{
    Q_OBJECT
public:
    enum class Kind { Info, Success, Warning, Error };
    static constexpr int defaultDurationMs = 4000;

    // Dark grey, green, orange, red: the fill, white text on it in both
    // modes.
    static QColor colorFor(Kind kind);

    Kind kind() const { return m_kind; }
    QString text() const;
    int durationMs() const { return m_durationMs; }
    // A button at the end of the bar; triggering it also closes the bar.
    void setAction(const QString &label, std::function<void()> onTriggered);

    void dismiss();
    bool isDismissed() const { return m_dismissed; }

    // The bar shown in the window of `context`, if any.
    static SnackBar *current(const QWidget *context);

signals:
    void dismissed();

private:
    friend SnackBar *showSnackBar(QWidget *, const QString &, SnackBar::Kind, int);
    SnackBar(QWidget *host, const QString &text, Kind kind, int durationMs);
    void place();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    QPointer<QWidget> m_host;
    QLabel *m_label = nullptr;
    QPushButton *m_action = nullptr;
    QMetaObject::Connection m_actionTap;
    QTimer *m_timer = nullptr;
    Kind m_kind;
    int m_durationMs;
    bool m_dismissed = false;
};

// Shows `text` in the window of `context` (else the application's
// navigator); nothing without a window.
SnackBar *showSnackBar(QWidget *context, const QString &text, SnackBar::Kind kind = SnackBar::Kind::Info,
                       int durationMs = SnackBar::defaultDurationMs);

namespace SnackBars {
inline SnackBar *info(QWidget *context, const QString &text) { return showSnackBar(context, text, SnackBar::Kind::Info); }
inline SnackBar *success(QWidget *context, const QString &text) { return showSnackBar(context, text, SnackBar::Kind::Success); }
inline SnackBar *warning(QWidget *context, const QString &text) { return showSnackBar(context, text, SnackBar::Kind::Warning); }
inline SnackBar *error(QWidget *context, const QString &text) { return showSnackBar(context, text, SnackBar::Kind::Error); }
} // namespace SnackBars
