#pragma once

#include <QWidget>
#include <functional>

class QLabel;

// The strip that reminds the user that test mode is on; nothing (zero size)
// otherwise. Tapping it opens the sandbox page.
class SandboxBanner : public QWidget
{
    Q_OBJECT
public:
    explicit SandboxBanner(QWidget *parent = nullptr);

    // The sandbox page belongs to the shop area, which installs its factory.
    static void setPageFactory(std::function<QWidget *()> factory);

    // Asks the test-mode state again.
    void refresh();
    bool isShowingStrip() const { return m_active; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool m_active = false;
    QLabel *m_text = nullptr;
};
