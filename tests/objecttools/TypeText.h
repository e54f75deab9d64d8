#pragma once

#include "GuiTest.h"
#include "ui/views/SQLEditorComponent.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace objecttools {

/// Replaces the text of a multi-line input the way a user types it: line breaks as Return.
inline void typeLines(QQuickItem *input, const QString &text)
{
    QVERIFY2(input, "no such input");
    QQuickWindow *window = input->window();
    const QPointF centre = input->mapToScene(QPointF(input->width() / 2, input->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    QTRY_VERIFY(input->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Delete);
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(window, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, c, Qt::NoModifier);
    }
    QCOMPARE(input->property("text").toString(), text);
}

/// Types the statement into the SQL editor, taps Run, and waits until it has an outcome or a
/// message and has stopped running.
inline void runInEditor(QQuickWindow *window, SQLEditorComponent *editor, const QString &sql)
{
    QVERIFY(editor);
    typeLines(guitest::findShown(window, "txtQuery"), sql);
    const ornavel::Document before = ORNAVELMODEL::getInstance()->SQL_EDITOR_RESULT();
    guitest::click(guitest::findShown(window, "btnExecuteQuery"));
    QTRY_VERIFY_WITH_TIMEOUT(ORNAVELMODEL::getInstance()->SQL_EDITOR_RESULT() != before ||
                                 !guitest::openMessages().isEmpty(),
                             30000);
    QTRY_VERIFY(!editor->isRunning());
}

} // namespace objecttools
