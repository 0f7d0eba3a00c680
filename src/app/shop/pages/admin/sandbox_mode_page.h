#pragma once

#include "services/sandbox/sandbox_service.h"

#include <QDateTime>
#include <QWidget>
#include <memory>
#include <optional>

class QVBoxLayout;
class SandboxModePageState;

// The shop's test-data mode: its reminder switch, what the device holds,
// and the go-live that erases the test data (typed confirmation, then a
// sheet telling what was erased).
class SandboxModePage : public QWidget
{
    Q_OBJECT
public:
    explicit SandboxModePage(QWidget *parent = nullptr);
    ~SandboxModePage() override;

    void reload();
    void toggleSandbox(bool value);
    void showResetDialog();
    // Checks the typed text against the confirmation token, then goes live.
    void confirmAndReset();

    bool isLoading() const;
    bool isBusy() const;
    bool isActive() const;
    bool isOnline() const;
    // The shop's name, or "EFFACER" when it has none.
    QString confirmToken() const;

    qint64 totalRecords() const;
    int nonEmptyCategories() const;
    // Largest first; equal counts keep their order.
    SandboxCounts sortedCounts() const;
    std::optional<QString> startedLabel() const;
    std::optional<QString> durationLabel() const;

    // "N enregistrement(s) effacé(s)".
    static QString erasedText(qint64 count);
    // The elapsed-time label for `start` seen at `now`.
    static QString durationLabelFor(const QDateTime &start, const QDateTime &now);

signals:
    void reloaded();
    // The go-live ended: success or not (after the sheet, on success).
    void resetFinished(bool success);
    void successSheetShown();

private:
    void rebuild();
    // The page's parts, top to bottom, each built from the loaded state.
    QWidget *buildAppBar();
    QWidget *buildHero(QWidget *parent);
    QWidget *buildStatusCard(QWidget *parent);
    QWidget *buildDataCard(QWidget *parent);
    void addGoLive(QVBoxLayout *column, QWidget *parent);
    void showSuccessSheet(const SandboxResetResult &result, std::function<void()> closed);

    std::unique_ptr<SandboxModePageState> m_state;
};
