/*
 * Renders a widget to a PNG in the test output directory, replacing an earlier picture of that
 * name.
 */
#include "support/grab.h"

#include "support/test_env.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

QString grabToPng(QWidget *widget, const QString &name)
{
    if (!widget)
        return {};
    const QString path = QDir(TestEnv::outputDir()).filePath(name + QStringLiteral(".png"));
    if (!widget->grab().save(path, "PNG"))
        return {};
    return path;
}
