#include "Controls.h"

#include <QPainter>
#include <QStyleOptionSlider>
#include <algorithm>

#include "FileDialog.h"

namespace vm430 {

Panel::Panel(QWidget* parent, const QString& caption, const QColor& text, const QColor& background,
             int pixelSize)
    : QLabel(caption, parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, background);
    colours.setColor(QPalette::WindowText, text);
    setPalette(colours);
    QFont bold = font();
    bold.setPixelSize(pixelSize);
    bold.setBold(true);
    setFont(bold);
}

void Panel::SetBackground(const QColor& colour) {
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colour);
    setPalette(colours);
}

QColor Panel::Background() const {
    return palette().color(QPalette::Window);
}

// The lamp paints the panel's colour around its circle itself: a blink then repaints the lamp
// alone, not the panel's text and frame beneath it.
LampShape::LampShape(QWidget* parent, const QColor& colour) : QWidget(parent), colour_(colour) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LampShape::SetColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void LampShape::paintEvent(QPaintEvent*) {
    QPainter(this).drawPixmap(0, 0, Picture());
}

// Drawing a smooth circle costs far more than copying one; a lamp shows few colours on few
// backgrounds, each drawn once.
const QPixmap& LampShape::Picture() {
    const Look look{colour_.rgba(), palette().color(QPalette::Window).rgba(), size(),
                    devicePixelRatioF()};
    const auto drawn = std::find_if(pictures_.begin(), pictures_.end(),
                                    [&look](const auto& picture) { return picture.first == look; });
    if (drawn != pictures_.end()) {
        return drawn->second;
    }
    QPixmap picture(size() * look.pixelRatio);
    picture.setDevicePixelRatio(look.pixelRatio);
    picture.fill(palette().color(QPalette::Window));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(colour_);
    const int side = std::min(width(), height()) - 2;
    painter.drawEllipse(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
    pictures_.emplace_back(look, std::move(picture));
    return pictures_.back().second;
}

ScrollBar::ScrollBar(QWidget* parent, int min, int max, int largeStep, int position)
    : QScrollBar(Qt::Horizontal, parent) {
    setRange(min, max);
    setSingleStep(1);
    setPageStep(largeStep);
    setValue(position);
}

void ScrollBar::initStyleOption(QStyleOptionSlider* option) const {
    QScrollBar::initStyleOption(option);
    // The thumb's size would otherwise grow with the large step; it stays a small square.
    option->pageStep = 0;
}

bool OpenDialog::Execute() {
    const std::optional<QString> chosen = dialog_.PickFile(Filter);
    if (!chosen) {
        return false;
    }
    FileName = *chosen;
    return true;
}

}  // namespace vm430
