#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QScrollBar>
#include <QWidget>
#include <utility>
#include <vector>

namespace vm430 {

class FileDialog;

// The lamp's two colours.
inline const QColor kLampYellow(255, 255, 0);
inline const QColor kLampRed(255, 0, 0);
// The message panel's own background, and its colour while it shows a failure.
inline const QColor kActiveCaption(10, 36, 106);
inline const QColor kAlarmRed(255, 0, 0);

// A caption centred in a lowered box with colours of its own.
class Panel final : public QLabel {
public:
    Panel(QWidget* parent, const QString& caption, const QColor& text, const QColor& background,
          int pixelSize);
    void SetBackground(const QColor& colour);
    QColor Background() const;
};

// A filled circle in one colour, on the background of the panel it sits in.
class LampShape final : public QWidget {
public:
    LampShape(QWidget* parent, const QColor& colour);
    void SetColour(const QColor& colour);
    QColor Colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What a picture of the lamp depends on.
    struct Look {
        QRgb colour;
        QRgb background;
        QSize size;
        qreal pixelRatio;
        bool operator==(const Look&) const = default;
    };
    const QPixmap& Picture();

    QColor colour_;
    std::vector<std::pair<Look, QPixmap>> pictures_;
};

// A horizontal scroll bar whose large step moves the position without widening the thumb.
class ScrollBar final : public QScrollBar {
public:
    ScrollBar(QWidget* parent, int min, int max, int largeStep, int position);

protected:
    void initStyleOption(QStyleOptionSlider* option) const override;
};

// The file-open dialog as a control of the window: its filter, and the file last chosen.
class OpenDialog {
public:
    OpenDialog(FileDialog& dialog, QString filter) : Filter(std::move(filter)), dialog_(dialog) {}
    // Asks for a file; true and FileName set when the user chose one.
    bool Execute();

    const QString Filter;
    QString FileName;

private:
    FileDialog& dialog_;
};

}  // namespace vm430
