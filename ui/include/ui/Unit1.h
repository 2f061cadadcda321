#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <utility>
#include <vector>

#include "ui_Unit1.h"

struct WindowFrameMargins;

// The program's one window: the six samples, the captioned fields for their
// totals and statistics, and the button that fills them. The controls come
// from Unit1.ui and are public members, as the layout names them.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    // One analysis run: the rows of Image1..Image6 in, the texts of
    // Edit1..Edit11 out, numbers written with the user's decimal point.
    // Errors of the run pass to the caller. The sender is not used.
    void Button1Click(QObject* sender);

protected:
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateCaptionRendering();
    void scaleToFont();
    void resizeToStoredFrame();
    void placeOnScreen();
    void adoptWindowFrame();
    WindowFrameMargins windowFrame() const;

    // The layout as stored, laid out for a font whose line is 13 pixels high.
    std::vector<std::pair<QWidget*, QRect>> designedGeometry_;
    QSize designedClientArea_;
    // The frame around the window in device pixels, once the window system
    // reports it. Until then the client size is worked out from a common
    // sizeable frame, these margins at the stored scale.
    QMargins frameMargins_{4, 23, 4, 4};
    bool frameReported_ = false;
    // The captions draw on the built-in face, whose bitmaps want text drawn
    // without antialiasing at the sizes they exist for.
    bool captionsUseBuiltInFace_ = false;
};

// The program-wide instance, set while the window exists.
extern TForm1* Form1;
