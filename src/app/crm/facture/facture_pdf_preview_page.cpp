/*
 * Shows a PDF made by a caller-supplied function and lets the user share it or open it elsewhere.
 * The constructor lays out a title bar, a status line and a hidden PDF view, then leaves the work
 * to load(), which runs from the event loop. load() fills m_bytes; the view reads those bytes
 * through a buffer, and writeFile() puts the same bytes on disk each time a button is clicked.
 * Both buttons stay disabled until a document has loaded, so they cannot write an empty or
 * unreadable one.
 */
#include "crm/facture/facture_pdf_preview_page.h"

#include "crm/facture/facture_widgets.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/share/file_opener.h"
#include "platform/share/safe_file_name.h"
#include "platform/share/share_sheet.h"
#include "ui/failure_text.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

FacturePdfPreviewPage::FacturePdfPreviewPage(const QString &title, const QString &fileName, Build build, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_fileName(fileName)
    , m_build(std::move(build))
{
    setObjectName(QStringLiteral("FacturePdfPreviewPage"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new FactureTitleBar(title, [this] {
        if (Navigator *n = Navigator::of(this))
            n->pop();
    }, this);
    m_share = bar->addAction(QStringLiteral("shareButton"), QStringLiteral("⇪"), QStringLiteral("Partager"), [this] {
        const QString path = writeFile();
        if (path.isEmpty())
            return;
        const ShareSheet::Result shared = ShareSheet::instance().shareFile(path, QString(), m_title);
        if (!shared.ok)
            showSnackBar(this, QStringLiteral("Erreur lors du partage: ") + shared.error, SnackBar::Kind::Error);
    });
    m_open = bar->addAction(QStringLiteral("openButton"), QStringLiteral("↗"), QStringLiteral("Ouvrir"), [this] {
        const QString path = writeFile();
        if (!path.isEmpty() && !FileOpener::open(path))
            showSnackBar(this, QStringLiteral("Erreur: le fichier n'a pas pu être ouvert"), SnackBar::Kind::Error);
    });
    m_share->setEnabled(false);
    m_open->setEnabled(false);
    layout->addWidget(bar);
    m_status = new QLabel(QStringLiteral("Chargement…"), this);
    m_status->setObjectName(QStringLiteral("previewStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_status, 1);
    m_view = new QPdfView(this);
    m_view->setObjectName(QStringLiteral("pdfView"));
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->hide();
    layout->addWidget(m_view, 1);
    // The zero timer runs the build after the constructor has returned, so a caller can still
    // connect to loaded() before it is emitted.
    QTimer::singleShot(0, this, &FacturePdfPreviewPage::load);
}

void FacturePdfPreviewPage::load()
{
    // Calling an empty std::function would throw, so a missing build counts as an empty result and
    // ends in the error branch.
    m_bytes = m_build ? m_build() : QByteArray();
    // Cleared before each of the three exits below, so a slot on loaded() already reads
    // isLoading() as false and can use errorText() to tell failure from success.
    m_loading = false;
    if (m_bytes.isEmpty()) {
        m_error = QStringLiteral("Impossible de générer le PDF");
        m_status->setText(QStringLiteral("⚠\n") + m_error);
        Style::setTone(m_status, Style::Tone::Secondary);
        emit loaded();
        return;
    }
    // The buffer points at m_bytes and does not copy it, so m_bytes must not be changed or
    // reassigned while the document is in use.
    m_buffer = new QBuffer(&m_bytes, this);
    m_buffer->open(QIODevice::ReadOnly);
    m_document = new QPdfDocument(this);
    m_document->load(m_buffer);
    if (m_document->status() == QPdfDocument::Status::Error) {
        m_error = QStringLiteral("Document illisible");
        m_status->setText(QStringLiteral("⚠\n") + m_error);
        emit loaded();
        return;
    }
    m_view->setDocument(m_document);
    m_status->hide();
    m_view->show();
    m_share->setEnabled(true);
    m_open->setEnabled(true);
    emit loaded();
}

QString FacturePdfPreviewPage::writeFile()
{
    const QString path = SafeFileName::inside(ShareSheet::exportsDir(), m_fileName);
    QString error;
    // An empty path means the file name was refused; the || then stops before anything is written,
    // and the message speaks of the name instead of a storage error.
    if (path.isEmpty() || !OwnFiles::replace(path, m_bytes, QStringLiteral("[Facture]"), &error)) {
        showSnackBar(this,
                     QStringLiteral("Erreur: ")
                         + (path.isEmpty() ? QStringLiteral("nom de fichier refusé") : FailureText::forUser(error)),
                     SnackBar::Kind::Error);
        return {};
    }
    return path;
}
