#pragma once

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class QFrame;
class QVariantAnimation;

// A modal layer over the pages of a window (or of its navigator): a dim
// barrier that takes every click, and the caller's content on a surface.
// Closing it hands a result to finished() once; a click on the barrier or
// Escape closes it with no result when it is dismissible (asking first when
// a form in it holds what the user typed).
class ModalLayer : public QWidget
{
    Q_OBJECT
public:
    ~ModalLayer() override;

    QWidget *content() const { return m_content; }
    bool isBarrierDismissible() const { return m_dismissible; }
    bool isClosing() const { return m_closing; }

    void done(const QVariant &result = QVariant());
    // What Escape, a click on the barrier and the back gesture do: closes
    // with no result when dismissible, once the user agreed to drop what
    // they typed in it.
    void dismiss();

    // The layer holding `widget`, so that a button inside can close it.
    static ModalLayer *of(const QWidget *widget);

signals:
    void finished(const QVariant &result);

protected:
    ModalLayer(QWidget *host, QWidget *content, bool barrierDismissible, const QString &surfaceName);

    // Where layers open: the navigator holding `context`, else its window,
    // else the application's navigator.
    static QWidget *hostFor(const QWidget *context);

    QFrame *surface() const { return m_surface; }
    // The surface's height at `width`, from its size hints.
    int surfaceHeight(int width, int maxHeight) const;
    virtual void place() = 0;
    void showLayer();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Tab stays among the layer's widgets: the pages under it are out of reach.
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_previousFocus;
    QFrame *m_surface = nullptr;
    QWidget *m_content = nullptr;
    bool m_dismissible = true;
    bool m_closing = false;
};

// A button of an alert: what it says and the result it closes with.
struct DialogAction
{
    QString text;
    QVariant result;
    bool primary = false;
    // Defaults to "dialogAction<index>".
    QString objectName;
};

// A dialog centred over the pages, 280 to 560 pixels wide.
class ModalDialog : public ModalLayer
{
    Q_OBJECT
public:
    // Takes `content`; nothing (and `content` deleted) without a window.
    static ModalDialog *open(QWidget *context, QWidget *content, bool barrierDismissible = true);
    // A title, a message and a row of buttons ("OK" alone when none given).
    static ModalDialog *alert(QWidget *context, const QString &title, const QString &message,
                              const QList<DialogAction> &actions = {}, bool barrierDismissible = true);

protected:
    using ModalLayer::ModalLayer;
    void place() override;
};

// A sheet that rises from the bottom edge, at most 640 pixels wide and
// 9/16 of the height (all of it when scroll-controlled).
class BottomSheet : public ModalLayer
{
    Q_OBJECT
public:
    static constexpr int enterDurationMs = 250;

    static BottomSheet *open(QWidget *context, QWidget *content, bool dismissible = true,
                             bool scrollControlled = false);

protected:
    BottomSheet(QWidget *host, QWidget *content, bool dismissible, bool scrollControlled);
    void place() override;

private:
    QVariantAnimation *m_enter = nullptr;
    bool m_scrollControlled = false;
};
