/*
 * Supplies a picture's path to the screens, from a file dialog or from the camera, and reports
 * through one callback. A chosen file goes through fitWithin, which passes the original path on or
 * has pickerSave write a smaller JPEG; a camera still exists only in memory, so it goes to
 * pickerSave whatever its size. Both routes outlive the call that started them, so they share an
 * answered flag and a guard on the context widget between their handlers. The installed picker is
 * one process-wide pointer that instance reads and setInstance writes.
 */
#include "ui/pictures/image_picker.h"

#include "core/dates/clock.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/settings.h"
#include "ui/modal_layer.h"

#include <QBuffer>
#include <QCamera>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageCapture>
#include <QImageReader>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

// Returns the slot by reference, so that setInstance can assign through it and instance reads the
// same pointer.
ImagePicker *&installedImagePicker()
{
    static ImagePicker *picker = nullptr;
    return picker;
}

// Each side is tested on its own and a limit of 0 or below switches its test off: with maxWidth
// 800 and maxHeight 0, a size of 800 x 5000 is within the limits.
bool pickerWithinLimits(const QSize &size, const ImagePickOptions &options)
{
    return (options.maxWidth <= 0 || size.width() <= options.maxWidth)
        && (options.maxHeight <= 0 || size.height() <= options.maxHeight);
}

// A generated name under the data directory: nothing of the picked file's
// own name ends up in a path.
QString pickerOutputPath(const QString &suffix)
{
    const QString dir = QDir(Settings::instance().dataDir()).filePath(QStringLiteral("pictures"));
    OwnFiles::makeFolders(Settings::instance().dataDir(), dir, QStringLiteral("[ImagePicker]"));
    static qint64 last = 0;
    // Names must differ even when two pictures fall in the same millisecond or the clock steps
    // back: with last at 5000 and the clock at 4990, the stamp becomes 5001. The memory of last
    // covers one run of the program.
    qint64 stamp = Clock::millis();
    if (stamp <= last)
        stamp = last + 1;
    last = stamp;
    return QDir(dir).filePath(QStringLiteral("picked_%1.%2").arg(stamp).arg(suffix));
}

std::optional<QString> pickerSave(const QImage &image, const ImagePickOptions &options, QString *error)
{
    QImage out = image;
    if (!pickerWithinLimits(out.size(), options)) {
        // An open side takes the picture's own length, so it does not constrain the scaling: 4000
        // x 3000 with only maxWidth 1000 is fitted into 1000 x 3000 and comes out as 1000 x 750.
        const int w = options.maxWidth > 0 ? options.maxWidth : out.width();
        const int h = options.maxHeight > 0 ? options.maxHeight : out.height();
        out = out.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    const QString path = pickerOutputPath(QStringLiteral("jpg"));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    // The JPEG is encoded in memory first, so a failing encoder stops the chain before anything is
    // written to the path. JPEG has no alpha channel, hence the conversion to RGB32.
    if (!buffer.open(QIODevice::WriteOnly)
        || !out.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", options.quality)
        || !OwnFiles::replace(path, jpeg, QStringLiteral("[ImagePicker]"))) {
        if (error)
            *error = QStringLiteral("image non enregistrée: ") + path;
        return std::nullopt;
    }
    return path;
}

} // namespace

ImagePicker &ImagePicker::instance()
{
    static DesktopImagePicker desktop;
    ImagePicker *installed = installedImagePicker();
    return installed ? *installed : desktop;
}

// The pointer is kept, not owned: the caller keeps the picker alive while it is installed, and the
// one it replaces is not deleted.
void ImagePicker::setInstance(ImagePicker *picker)
{
    installedImagePicker() = picker;
}

std::optional<QString> ImagePicker::fitWithin(const QString &path, const ImagePickOptions &options, QString *error)
{
    QImageReader reader(path);
    // When the reader can tell the size without decoding, a picture within the limits returns here
    // and its pixels are never read. An invalid size falls through to the full read, which
    // supplies the error text.
    const QSize size = reader.size();
    if (size.isValid() && pickerWithinLimits(size, options))
        return path;
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = reader.errorString();
        return std::nullopt;
    }
    // Tested again because the size may have been unknown before, or the orientation mark may have
    // swapped the sides: stored as 800 x 600 and turned to 600 x 800, a picture fits limits of 600
    // x 800 after all and keeps its own path.
    if (pickerWithinLimits(image.size(), options))
        return path;
    return pickerSave(image, options, error);
}

void DesktopImagePicker::pickImage(ImageSource source, const ImagePickOptions &options, QWidget *context, Done done)
{
    if (source == ImageSource::Camera && !QMediaDevices::videoInputs().isEmpty()) {
        takeStill(options, context, std::move(done));
        return;
    }
    pickFile(options, context, std::move(done));
}

void DesktopImagePicker::pickFile(const ImagePickOptions &options, QWidget *context, Done done)
{
    auto *dialog = new QFileDialog(context ? context->window() : nullptr, QStringLiteral("Choisir une photo"),
                                   QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                   QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.bmp *.gif)"));
    dialog->setObjectName(QStringLiteral("imagePickerDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> guard(context);
    // A null guard alone could mean that no context was given or that it has been destroyed; this
    // flag tells the two apart, and only the second suppresses the answer.
    const bool hasContext = context != nullptr;
    auto answered = std::make_shared<bool>(false);
    // The handlers run after this function has returned, so they capture by value; options is
    // copied although it came in as a reference, and the flag sits behind a shared pointer so that
    // both handlers see one value.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [=](const QString &file) {
        *answered = true;
        if (hasContext && !guard)
            return;
        QString error;
        const std::optional<QString> path = fitWithin(file, options, &error);
        done(path, path ? QString() : error);
    });
    // The dialog finishes after a choice as well as after a cancel. The flag keeps a choice from
    // being reported again as a cancel, which relies on fileSelected arriving first.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [=](int) {
        if (*answered || (hasContext && !guard))
            return;
        *answered = true;
        done(std::nullopt, QString());
    });
    dialog->open();
}

void DesktopImagePicker::takeStill(const ImagePickOptions &options, QWidget *context, Done done)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("cameraDialog"));
    auto *column = new QVBoxLayout(content);
    auto *view = new QVideoWidget(content);
    view->setMinimumSize(480, 360);
    column->addWidget(view);
    auto *row = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), content);
    cancel->setObjectName(QStringLiteral("cameraCancelButton"));
    auto *shoot = new QPushButton(QStringLiteral("Prendre la photo"), content);
    shoot->setObjectName(QStringLiteral("cameraShootButton"));
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(shoot);
    column->addLayout(row);

    // Session, camera and capture are children of the content widget, so they are destroyed with
    // it, and the connections below that name it as receiver end with it too.
    auto *session = new QMediaCaptureSession(content);
    auto *camera = new QCamera(QMediaDevices::defaultVideoInput(), content);
    auto *capture = new QImageCapture(content);
    session->setCamera(camera);
    session->setImageCapture(capture);
    session->setVideoOutput(view);

    ModalDialog *dialog = ModalDialog::open(context, content);
    if (!dialog) {
        done(std::nullopt, QStringLiteral("aucune fenêtre pour la caméra"));
        return;
    }
    auto answered = std::make_shared<bool>(false);
    QPointer<QWidget> guard(context);
    const bool hasContext = context != nullptr;
    // The first answer wins. Handlers call this before they close the dialog, because closing
    // triggers the finished handler, which would otherwise report a cancel in place of the picture
    // or the error.
    auto answer = [=](const std::optional<QString> &path, const QString &error) {
        if (*answered || (hasContext && !guard))
            return;
        *answered = true;
        done(path, error);
    };
    QObject::connect(camera, &QCamera::errorOccurred, content, [=](QCamera::Error, const QString &text) {
        Log::warn(QStringLiteral("[ImagePicker] Caméra: ") + text);
        answer(std::nullopt, text);
        dialog->done();
    });
    QObject::connect(capture, &QImageCapture::imageCaptured, content, [=](int, const QImage &image) {
        QString error;
        const std::optional<QString> path = pickerSave(image, options, &error);
        answer(path, error);
        dialog->done();
    });
    QObject::connect(capture, &QImageCapture::errorOccurred, content,
                     [=](int, QImageCapture::Error, const QString &text) {
        answer(std::nullopt, text);
        dialog->done();
    });
    QObject::connect(shoot, &QPushButton::clicked, content, [capture] {
        // A click is ignored while the camera is still starting or busy with an earlier still.
        if (capture->isReadyForCapture())
            capture->capture();
    });
    QObject::connect(cancel, &QPushButton::clicked, content, [dialog] { dialog->done(); });
    // Closing through the cancel button answers here with an empty error; after a picture or an
    // error the answer does nothing and only the camera is stopped.
    QObject::connect(dialog, &ModalLayer::finished, content, [=](const QVariant &) {
        camera->stop();
        answer(std::nullopt, QString());
    });
    // Started last, so that an error raised while starting already finds its handler connected.
    camera->start();
}
