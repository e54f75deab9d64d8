#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QtQml/qqmlregistration.h>

#include <QQuickTextDocument>

/// Colours SQL in a text document: keywords, string literals, quoted identifiers, numbers and
/// comments. A small scanner, not a parser: it knows where literals and comments start and end
/// (so "--" inside a string is not a comment), and carries open block comments and literals from
/// one line to the next.
class SqlSyntaxHighlighter final : public QSyntaxHighlighter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SqlSyntaxHighlighter)

public:
    enum class Kind { Plain, Keyword, String, Identifier, Number, Comment };

    explicit SqlSyntaxHighlighter(QTextDocument *document, bool dark = false);
    ~SqlSyntaxHighlighter() override;

    void setDark(bool dark);
    [[nodiscard]] QTextCharFormat formatFor(Kind kind) const;
    [[nodiscard]] static bool isKeyword(QStringView word);

protected:
    void highlightBlock(const QString &text) override;

private:
    enum State { Normal = 0, InBlockComment = 1, InString = 2, InIdentifier = 3 };
    void applyPalette();

    bool m_dark = false;
    QTextCharFormat m_keyword;
    QTextCharFormat m_string;
    QTextCharFormat m_identifier;
    QTextCharFormat m_number;
    QTextCharFormat m_comment;
};

/// Puts an SqlSyntaxHighlighter on a QML text area's document:
/// `SqlHighlighting { textDocument: txtQuery.textDocument; dark: ... }`.
class SqlHighlighting : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(SqlHighlighting)
    // A QQuickTextDocument, declared as QObject so the QML tools need no QtQuick C++ type.
    Q_PROPERTY(QObject *textDocument READ textDocument WRITE setTextDocument NOTIFY textDocumentChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)

public:
    explicit SqlHighlighting(QObject *parent = nullptr);
    ~SqlHighlighting() override;

    [[nodiscard]] QObject *textDocument() const { return m_textDocument; }
    void setTextDocument(QObject *document);
    [[nodiscard]] bool dark() const { return m_dark; }
    void setDark(bool dark);
    [[nodiscard]] SqlSyntaxHighlighter *highlighter() const { return m_highlighter; }

Q_SIGNALS:
    void textDocumentChanged();
    void darkChanged();

private:
    QPointer<QQuickTextDocument> m_textDocument;
    QPointer<SqlSyntaxHighlighter> m_highlighter;
    bool m_dark = false;
};
