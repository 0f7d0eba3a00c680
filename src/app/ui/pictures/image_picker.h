#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

enum class ImageSource { Gallery, Camera };

// Limits a picker applies to what it hands back; 0 or below: none.
struct ImagePickOptions {
    int maxWidth = 0;
    int maxHeight = 0;
    int quality = -1; // 0 to 100 for a re-encoded picture; below 0 the encoder's own
};

// Where the screens get a picture from. "Galerie" is a file dialog on this
// desktop; "Caméra" takes a still with the machine's camera when it has one,
// else falls back to the file dialog. A picture that must be made smaller is
// written under the data directory with a generated name; the picked file
// itself is never changed. Tests install their own picker.
class ImagePicker
{
public:
    // The picture's path; nothing with an empty error when the user
    // cancelled, nothing with the error text when picking failed.
    using Done = std::function<void(const std::optional<QString> &path, const QString &error)>;

    virtual ~ImagePicker() = default;
    // Answers later on the UI thread, never when `context` is gone.
    virtual void pickImage(ImageSource source, const ImagePickOptions &options, QWidget *context, Done done) = 0;

    static ImagePicker &instance();
    // Nothing: back to the desktop picker.
    static void setInstance(ImagePicker *picker);

    // `path` itself when it is within the limits (or none are given), else
    // a smaller copy under "<data dir>/pictures/"; nothing with the error
    // text when the file cannot be read or written.
    static std::optional<QString> fitWithin(const QString &path, const ImagePickOptions &options, QString *error);
};

class DesktopImagePicker : public ImagePicker
{
public:
    void pickImage(ImageSource source, const ImagePickOptions &options, QWidget *context, Done done) override;

private:
    void pickFile(const ImagePickOptions &options, QWidget *context, Done done);
    void takeStill(const ImagePickOptions &options, QWidget *context, Done done);
};
