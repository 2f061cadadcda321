#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <span>

// Shows one picture stretched to the box and hands out its rows for
// measuring. The picture is held as 24-bit pixels, blue byte first.
class PictureBox : public QWidget {
    Q_OBJECT
    // The layout names the picture by its resource path.
    Q_PROPERTY(QString source READ source WRITE setSource)

public:
    explicit PictureBox(QWidget* parent = nullptr);

    QString source() const { return source_; }
    // Loads the picture from path; one that cannot be read leaves the box
    // empty, and an empty box has no rows.
    void setSource(const QString& path);

    const QImage& picture() const { return picture_; }
    void setPicture(const QImage& picture);

    // Row 0 is the top row as shown. The span covers the row's pixels and no
    // padding, width * 3 bytes, so that a narrow picture can be told apart.
    // A row outside the picture raises Exception "Scan line index out of range".
    std::span<const std::uint8_t> scanLine(std::int32_t row) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString source_;
    QImage picture_;
};
