/*
 * Shows one model text without holding a copy: the constructor passes the field's change signal on
 * as textChanged, and text() calls the field's getter on each read, so copyAll also takes the
 * value current at that moment.
 */
#include "ui/views/TextResultScreen.h"

#include "model/ORNAVELMODEL.h"
#include "util/ObjectNames.h"
#include "util/Utilities.h"

#include <QClipboard>
#include <QGuiApplication>

TextResultScreen::TextResultScreen(const ScreenFlag &flag, const TextField &field,
                                   const QString &textControlName, const QString &title,
                                   const QString &titlePrefix, QObject *parent)
    : ScreenComponent(flag, title, parent), m_titlePrefix(titlePrefix), m_field(field),
      m_textControlName(textControlName)
{
    connect(ORNAVELMODEL::getInstance(), m_field.changed, this, &TextResultScreen::textChanged);
}

TextResultScreen::~TextResultScreen() = default;

QString TextResultScreen::text() const
{
    return (ORNAVELMODEL::getInstance()->*m_field.read)();
}

void TextResultScreen::Show()
{
    // The selection is read at each Show, so a kept screen names the object selected now, not the
    // one from its first display.
    nameObject(m_titlePrefix, ObjectNames::selectedInExplorer().fullName);
}

void TextResultScreen::back()
{
    Utilities::OpenDatabaseExplorer();
}

void TextResultScreen::copyAll() const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text());
}
