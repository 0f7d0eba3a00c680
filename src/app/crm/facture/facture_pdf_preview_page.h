#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>

class QBuffer;
class QLabel;
class QPdfDocument;
class QPdfView;
class QToolButton;

// The editor's in-app preview of its document: the pages one below the
// other, with "Partager" and "Ouvrir" once the document is there.
class FacturePdfPreviewPage : public QWidget
{
    Q_OBJECT
public:
    using Build = std::function<QByteArray()>;
    FacturePdfPreviewPage(const QString &title, const QString &fileName, Build build, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    QString errorText() const { return m_error; }
    QByteArray bytes() const { return m_bytes; }
    QPdfDocument *document() const { return m_document; }

signals:
    void loaded();

private:
    void load();
    QString writeFile();

    QString m_title;
    QString m_fileName;
    Build m_build;
    bool m_loading = true;
    QString m_error;
    QByteArray m_bytes;
    QBuffer *m_buffer = nullptr;
    QPdfDocument *m_document = nullptr;
    QPdfView *m_view = nullptr;
    QLabel *m_status = nullptr;
    QToolButton *m_share = nullptr;
    QToolButton *m_open = nullptr;
};
