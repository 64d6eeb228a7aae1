#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include "TfrmModule.h"

namespace vm430 {

// Whether the window takes input now: a click on its check box, and the space bar pressed on
// it, toggle the box only when input reaches it. Whatever the probe toggled is put back.
inline bool TakesInput(TfrmModule& w) {
    QCheckBox& box = *w.chkExciterEn;
    const bool before = box.isChecked();
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box.height() / 2));
    const bool clicked = box.isChecked() != before;
    box.setChecked(before);
    QTest::keyClick(&box, Qt::Key_Space);
    const bool keyed = box.isChecked() != before;
    box.setChecked(before);
    EXPECT_EQ(clicked, keyed) << "the mouse and the keyboard are blocked together";
    return clicked && keyed;
}

}  // namespace vm430
