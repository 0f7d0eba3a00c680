#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class SettingState;
class QVBoxLayout;

// "Options": the fifteen feature switches of the shop, one row each. The page
// shows its own copy of the values, taken when it opens, and hands each flip
// to the switch's operation without waiting for it.
class SettingOptionsPage : public QWidget
{
    Q_OBJECT
public:
    struct Row {
        QString title, subtitle, icon, serverKey;
        bool value = false;
    };
    explicit SettingOptionsPage(SettingState *state, QWidget *parent = nullptr);

    const QList<Row> &rows() const { return m_rows; }
    // What a flip of row `index` does.
    void flip(int index, bool value);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();

    QPointer<SettingState> m_state;
    QList<Row> m_rows;
    QVBoxLayout *m_list = nullptr;
    int m_builtDesktop = -1;
};
