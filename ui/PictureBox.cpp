/*
 * Holds a picture in one fixed pixel format, so that painting and measuring read the same data. A
 * path and a ready image both end in setPicture, which converts and schedules the repaint.
 */
#include "ui/PictureBox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include "analysis/Analysis.h"

namespace {

// Screen readers present a picture box as an image, named by its accessible
// name; a plain QWidget would be announced as an anonymous client area.
QAccessibleInterface* pictureBoxAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(PictureBox::staticMetaObject.className()) &&
        object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    return nullptr;
}

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QWidget(parent)
{
    // The static is initialised once, by the first box, so that later boxes do not install the
    // factory again.
    static const bool accessibleInstalled =
        (QAccessible::installFactory(pictureBoxAccessible), true);
    Q_UNUSED(accessibleInstalled);
}

void PictureBox::setSource(const QString& path)
{
    source_ = path;
    setPicture(QImage(path));
}

void PictureBox::setPicture(const QImage& picture)
{
    picture_ = picture.convertToFormat(QImage::Format_BGR888);
    update();
}

std::span<const std::uint8_t> PictureBox::scanLine(std::int32_t row) const
{
    if (row < 0 || row >= picture_.height())
        throw inkstat::Exception("Scan line index out of range");
    constexpr int bytesPerPixel = 3;
    // QImage pads its rows to four bytes, so the length comes from the width: 5 pixels give 15
    // bytes, not 16. The span points into picture_ and lasts only until that is replaced.
    return {picture_.constScanLine(row),
            static_cast<std::size_t>(picture_.width()) * bytesPerPixel};
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), picture_);
}
