#include "ui/Unit1.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QWindow>

#include <array>
#include <exception>

#include "analysis/Analysis.h"
#include "errordisplay/ErrorDisplay.h"
#include "ui/CaptionFont.h"
#include "ui/WindowFrame.h"
#include "ui/WindowPlacement.h"

TForm1* Form1 = nullptr;

namespace {

// Outer frame of the window as stored: left, top, width, height.
constexpr QRect StoredFrame(288, 112, 696, 480);
// Line height of the font that the stored layout was made with.
constexpr int DesignedLineHeight = 13;
// Room kept beside a control that the focus scrolls into view, in pixels of
// the stored layout.
constexpr int DesignedFocusMargin = 8;

// Used where "MS Sans Serif" is missing. At 8 points and 96 dpi its line is
// 13 pixels high, as the stored layout expects, and being narrow it shows
// the longest result, "5759.39990234375", whole in a 121-pixel field. The
// built-in face is not among them: it holds only the captions' characters,
// and what the user types into a field takes its Chinese from the system's
// CJK face, all of it, not the few characters that the captions share.
QStringList fallbackFamilies()
{
    return {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")};
}

int scaled(int length, int lineHeight)
{
    return qRound(double(length) * lineHeight / DesignedLineHeight);
}

QRect scaled(const QRect& r, int lineHeight)
{
    return {scaled(r.left(), lineHeight), scaled(r.top(), lineHeight),
            scaled(r.width(), lineHeight), scaled(r.height(), lineHeight)};
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    CaptionFont::ensureRegistered();
    setupUi(this);

    if (!QFontDatabase::hasFamily(font().family())) {
        QFont fallback = font();
        fallback.setFamilies(fallbackFamilies());
        setFont(fallback);
        captionsUseBuiltInFace_ = true;
        updateCaptionRendering();
    }

    // The button-face colour, as for the dialogs of the desktop.
    scrollArea->viewport()->setBackgroundRole(QPalette::Button);
    clientArea->setBackgroundRole(QPalette::Button);

    for (QWidget* control : clientArea->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        designedGeometry_.emplace_back(control, control->geometry());
    designedClientArea_ = clientArea->size();
    scaleToFont();
    resizeToStoredFrame();
    placeOnScreen();

    // The client area scrolls; a control that takes the focus, however it
    // comes, is brought into view, so that what the user types is seen.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || !clientArea->isAncestorOf(now))
            return;
        // The whole control, not only its text cursor as ensureWidgetVisible
        // would: the cursor moves right as the user types.
        const int margin = scaled(DesignedFocusMargin, QFontMetrics(font()).height());
        const QRect area(now->mapTo(clientArea, QPoint(0, 0)), now->size());
        scrollArea->ensureVisible(area.center().x(), area.center().y(), area.width() / 2 + margin,
                                  area.height() / 2 + margin);
    });

    // Qt's signal dispatch must not be unwound by an exception, so a failed
    // run is reported here, where Qt hands the click to us.
    connect(Button1, &QPushButton::clicked, this, [this] {
        try {
            Button1Click(Button1);
        } catch (...) {
            showException(std::current_exception());
        }
    });
}

void TForm1::Button1Click(QObject*)
{
    const std::array<const PictureBox*, 6> images{Image1, Image2, Image3, Image4, Image5, Image6};
    const std::array<QLineEdit*, 11> fields{Edit1, Edit2, Edit3, Edit4,  Edit5, Edit6,
                                            Edit7, Edit8, Edit9, Edit10, Edit11};
    inkstat::RunAnalysis(
        [&images](int sample, std::int32_t row) { return images[sample - 1]->scanLine(row); },
        [&fields](int field, const std::string& text) {
            fields[field - 1]->setText(QString::fromStdString(text));
        },
        QLocale::system().decimalPoint().toStdString());
}

void TForm1::changeEvent(QEvent* event)
{
    // The layout follows the form's font; setupUi sets it before there is
    // anything to scale. Once the window is up, its size is the user's.
    if (event->type() == QEvent::FontChange && !designedGeometry_.empty()) {
        scaleToFont();
        updateCaptionRendering();
        if (!isVisible())
            resizeToStoredFrame();
    }
    QWidget::changeEvent(event);
}

// The frame becomes known once the window manager has decorated the mapped
// window, which moves or resizes it.
void TForm1::moveEvent(QMoveEvent* event)
{
    adoptWindowFrame();
    QWidget::moveEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    adoptWindowFrame();
    QWidget::resizeEvent(event);
}

void TForm1::updateCaptionRendering()
{
    if (!captionsUseBuiltInFace_)
        return;
    const QFont caption = CaptionFont::captionFont(font(), logicalDpiY(), devicePixelRatioF());
    for (QLabel* label : clientArea->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        label->setFont(caption);
}

void TForm1::scaleToFont()
{
    const int lineHeight = QFontMetrics(font()).height();
    for (const auto& [control, designed] : designedGeometry_)
        control->setGeometry(scaled(designed, lineHeight));
    clientArea->resize(scaled(designedClientArea_.width(), lineHeight),
                       scaled(designedClientArea_.height(), lineHeight));
}

// In device pixels, so that the outer frame is the stored one on the device
// at any scale.
void TForm1::resizeToStoredFrame()
{
    const qreal ratio = devicePixelRatioF();
    const int lineHeight = QFontMetrics(font()).height();
    const int sizeStep =
        QGuiApplication::platformName() == QLatin1String("xcb") ? x11SizeStep(ratio) : 1;
    resize(clientSizeForOuterFrame(QSize(scaled(StoredFrame.width(), lineHeight),
                                         scaled(StoredFrame.height(), lineHeight)),
                                   windowFrame(), ratio, sizeStep));
}

// At the stored place, moved just enough to lie on the available area of the
// screen where that place would put a part of it off the screen.
void TForm1::placeOnScreen()
{
    move(placementOnScreen(StoredFrame.topLeft(), size(), windowFrame(),
                           screen()->availableGeometry(), devicePixelRatioF()));
}

// As reported, or the common frame scaled, which is not drawn yet.
WindowFrameMargins TForm1::windowFrame() const
{
    if (!frameReported_)
        return {toDevicePixels(frameMargins_, devicePixelRatioF()), QMargins(), false};
    return {frameMargins_, windowHandle()->frameMargins(), true};
}

void TForm1::adoptWindowFrame()
{
    if (frameReported_ || !isWindow() || !windowHandle())
        return;
    const QMargins frame = deviceFrameMargins(windowHandle());
    if (frame.isNull())
        return;
    frameReported_ = true;
    frameMargins_ = frame;
    resizeToStoredFrame();
    placeOnScreen();
}
