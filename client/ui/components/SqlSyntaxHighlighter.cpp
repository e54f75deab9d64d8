/*
 * Colours SQL text one line at a time and carries open comments and quotes over to the next line.
 * SqlHighlighting is the outer object: it takes a Qt Quick text document, creates a
 * SqlSyntaxHighlighter for it and passes the dark setting on, in whichever order the two are set.
 * Qt then calls highlightBlock for each line that needs it, and again for the following line when
 * the state left by a line changes. That state is the only link between lines, so every exit from
 * highlightBlock must leave it right.
 */
#include "ui/components/SqlSyntaxHighlighter.h"

#include <QSet>

namespace {

// The words of standard SQL and of the two databases the gateway serves that users type most.
const QSet<QString> &keywords()
{
    // Built once, on the first call. Entries must be single words in capitals, because isKeyword
    // looks up one word at a time in upper case; that is why DOUBLE and PRECISION stand apart.
    static const QSet<QString> words = [] {
        const char *list[] = {
            "ADD",      "ALL",       "ALTER",     "ANALYZE",  "AND",        "ANY",         "AS",
            "ASC",      "ATTACH",    "BEGIN",     "BETWEEN",  "BY",         "CASCADE",     "CASE",
            "CAST",     "CHECK",     "COLLATE",   "COLUMN",   "COMMIT",     "CONFLICT",    "CONSTRAINT",
            "CREATE",   "CROSS",     "CURRENT",   "DATABASE", "DEFAULT",    "DELETE",      "DESC",
            "DISTINCT", "DO",        "DROP",      "ELSE",     "END",        "ESCAPE",      "EXCEPT",
            "EXISTS",   "EXPLAIN",   "FALSE",     "FETCH",    "FOR",        "FOREIGN",     "FROM",
            "FULL",     "FUNCTION",  "GRANT",     "GROUP",    "HAVING",     "IF",          "ILIKE",
            "IN",       "INDEX",     "INNER",     "INSERT",   "INTERSECT",  "INTO",        "IS",
            "JOIN",     "KEY",       "LEFT",      "LIKE",     "LIMIT",      "NATURAL",     "NOT",
            "NOTHING",  "NULL",      "OFFSET",    "ON",       "OR",         "ORDER",       "OUTER",
            "OVER",     "PARTITION", "PRAGMA",    "PRIMARY",  "REFERENCES", "REINDEX",     "RENAME",
            "REPLACE",  "RESTRICT",  "RETURNING", "REVOKE",   "RIGHT",      "ROLLBACK",    "ROW",
            "ROWS",     "SAVEPOINT", "SCHEMA",    "SELECT",   "SEQUENCE",   "SET",         "SHOW",
            "TABLE",    "TEMP",      "TEMPORARY", "THEN",     "TO",         "TRANSACTION", "TRIGGER",
            "TRUE",     "TRUNCATE",  "UNION",     "UNIQUE",   "UPDATE",     "USING",       "VACUUM",
            "VALUES",   "VIEW",      "WHEN",      "WHERE",    "WINDOW",     "WITH",        "WITHOUT",
            "INTEGER",  "INT",       "BIGINT",    "SMALLINT", "TEXT",       "VARCHAR",     "CHAR",
            "BOOLEAN",  "REAL",      "NUMERIC",   "DECIMAL",  "DOUBLE",     "PRECISION",   "DATE",
            "TIME",     "TIMESTAMP", "INTERVAL",  "BLOB",     "SERIAL",     "COUNT",       "SUM",
            "MIN",      "MAX",       "AVG",       "COALESCE", "NULLIF",
        };
        QSet<QString> set;
        for (const char *word : list)
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// Digits and the dollar sign can continue a word but not begin one, so highlightBlock sends a
// leading digit to its number branch.
bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isWordPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The end of a literal opened by `quote` that starts at `from` (just past the opening quote), or -1
// when it runs past the line; a doubled quote is part of the literal.
qsizetype closingQuote(const QString &text, qsizetype from, QChar quote)
{
    // For 'it''s' with from = 1, the quotes at 3 and 4 are a pair and are skipped, and the quote
    // at 6 is returned. A quote that is the last character of the line has no partner and closes
    // the literal.
    qsizetype i = from;
    while (i < text.size()) {
        if (text.at(i) == quote) {
            if (i + 1 < text.size() && text.at(i + 1) == quote) {
                i += 2;
                continue;
            }
            return i;
        }
        ++i;
    }
    return -1;
}

} // namespace

// The base class only schedules the first pass over the document, so the formats filled here are
// ready before highlightBlock runs.
SqlSyntaxHighlighter::SqlSyntaxHighlighter(QTextDocument *document, bool dark)
    : QSyntaxHighlighter(document), m_dark(dark)
{
    applyPalette();
}

SqlSyntaxHighlighter::~SqlSyntaxHighlighter() = default;

// The colours already on the text are copies of the old formats, so the palette must be refilled
// first and the whole document then coloured again.
void SqlSyntaxHighlighter::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    applyPalette();
    rehighlight();
}

// Refills all five formats from m_dark, each starting from an empty format. It does not touch text
// that is already coloured.
void SqlSyntaxHighlighter::applyPalette()
{
    // Colours readable on the Material light and dark backgrounds alike.
    m_keyword = QTextCharFormat();
    m_keyword.setForeground(QColor(m_dark ? QStringLiteral("#82aaff") : QStringLiteral("#1a4dbf")));
    m_keyword.setFontWeight(QFont::DemiBold);
    m_string = QTextCharFormat();
    m_string.setForeground(QColor(m_dark ? QStringLiteral("#c3e88d") : QStringLiteral("#1b7a2c")));
    m_identifier = QTextCharFormat();
    m_identifier.setForeground(QColor(m_dark ? QStringLiteral("#f0b070") : QStringLiteral("#8a4b00")));
    m_number = QTextCharFormat();
    m_number.setForeground(QColor(m_dark ? QStringLiteral("#f78c6c") : QStringLiteral("#b0306a")));
    m_comment = QTextCharFormat();
    m_comment.setForeground(QColor(m_dark ? QStringLiteral("#8a94a6") : QStringLiteral("#6a737d")));
    m_comment.setFontItalic(true);
}

QTextCharFormat SqlSyntaxHighlighter::formatFor(Kind kind) const
{
    switch (kind) {
    case Kind::Keyword:
        return m_keyword;
    case Kind::String:
        return m_string;
    case Kind::Identifier:
        return m_identifier;
    case Kind::Number:
        return m_number;
    case Kind::Comment:
        return m_comment;
    // Plain leaves the switch and gets an empty format. Without a default label a compiler can
    // warn when Kind gains a value that is not handled.
    case Kind::Plain:
        break;
    }
    return QTextCharFormat();
}

// The set holds capitals only, so "select" and "Select" both match after the conversion.
bool SqlSyntaxHighlighter::isKeyword(QStringView word)
{
    return keywords().contains(word.toString().toUpper());
}

// First finishes what the line before left open, then reads token by token from i. Each token is
// consumed whole, so the dashes in 'a--b' are never taken for a comment.
void SqlSyntaxHighlighter::highlightBlock(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Set first, so that every exit that leaves nothing open, including the one after a line
    // comment, needs no further step.
    setCurrentBlockState(Normal);

    // Continue what the previous line left open.
    const int previous = previousBlockState();
    // Qt reports -1 when there is no line before, so none of the open states may have that value.
    if (previous == InBlockComment) {
        const qsizetype end = text.indexOf(QLatin1String("*/"));
        if (end < 0) {
            setFormat(0, static_cast<int>(n), m_comment);
            setCurrentBlockState(InBlockComment);
            return;
        }
        setFormat(0, static_cast<int>(end + 2), m_comment);
        i = end + 2;
    } else if (previous == InString || previous == InIdentifier) {
        const QChar quote = previous == InString ? QLatin1Char('\'') : QLatin1Char('"');
        // The search starts at 0 because the opening quote stands on an earlier line.
        const qsizetype end = closingQuote(text, 0, quote);
        const QTextCharFormat &format = previous == InString ? m_string : m_identifier;
        if (end < 0) {
            setFormat(0, static_cast<int>(n), format);
            // Passes the same state on, so a literal can span many lines; an empty line inside it
            // comes through here too.
            setCurrentBlockState(previous);
            return;
        }
        setFormat(0, static_cast<int>(end + 1), format);
        i = end + 1;
    }

    while (i < n) {
        const QChar c = text.at(i);
        // At the last character this is a null QChar, which matches none of the two-character
        // tests below.
        const QChar next = i + 1 < n ? text.at(i + 1) : QChar();
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            setFormat(static_cast<int>(i), static_cast<int>(n - i), m_comment);
            return;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0) {
                setFormat(static_cast<int>(i), static_cast<int>(n - i), m_comment);
                setCurrentBlockState(InBlockComment);
                return;
            }
            setFormat(static_cast<int>(i), static_cast<int>(end + 2 - i), m_comment);
            i = end + 2;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const bool string = c == QLatin1Char('\'');
            const QTextCharFormat &format = string ? m_string : m_identifier;
            const qsizetype end = closingQuote(text, i + 1, c);
            if (end < 0) {
                setFormat(static_cast<int>(i), static_cast<int>(n - i), format);
                setCurrentBlockState(string ? InString : InIdentifier);
                return;
            }
            // The length covers both quotes: for 'a' at position 4, end is 6, three characters are
            // coloured and reading resumes at 7.
            setFormat(static_cast<int>(i), static_cast<int>(end + 1 - i), format);
            i = end + 1;
            continue;
        }
        // The whole word is taken before the lookup, so ORDER inside "order_id" is not coloured.
        // Moving past words that are not keywords also keeps the digit of "t1" away from the
        // number branch.
        if (isWordStart(c)) {
            qsizetype end = i + 1;
            while (end < n && isWordPart(text.at(end)))
                ++end;
            if (isKeyword(QStringView(text).mid(i, end - i)))
                setFormat(static_cast<int>(i), static_cast<int>(end - i), m_keyword);
            i = end;
            continue;
        }
        // Accepts a leading point only before a digit, so ".5" is a number while the point in
        // "a.b" is passed over.
        if (c.isDigit() || (c == QLatin1Char('.') && next.isDigit())) {
            qsizetype end = i + 1;
            while (end < n && (text.at(end).isDigit() || text.at(end) == QLatin1Char('.')))
                ++end;
            // A number glued to letters (a name such as t1x) stays plain.
            if (end < n && isWordPart(text.at(end))) {
                // The letters are skipped with the digits; otherwise the next round would read
                // "for" in "2for" as a keyword.
                while (end < n && isWordPart(text.at(end)))
                    ++end;
            } else {
                setFormat(static_cast<int>(i), static_cast<int>(end - i), m_number);
            }
            i = end;
            continue;
        }
        // Blanks, operators and other marks keep the default format; this step is what moves the
        // loop past them.
        ++i;
    }
}

SqlHighlighting::SqlHighlighting(QObject *parent) : QObject(parent) {}

SqlHighlighting::~SqlHighlighting()
{
    // The highlighter's parent is the text document, not this object, so without this it would go
    // on colouring after this object is gone.
    delete m_highlighter;
}

// Null or an object of another type casts to null: the old highlighter is removed and no new one
// is made.
void SqlHighlighting::setTextDocument(QObject *object)
{
    auto *document = qobject_cast<QQuickTextDocument *>(object);
    if (document == m_textDocument)
        return;
    delete m_highlighter;
    m_textDocument = document;
    // Passing m_dark here brings in a setting made before there was a document.
    if (document && document->textDocument())
        m_highlighter = new SqlSyntaxHighlighter(document->textDocument(), m_dark);
    Q_EMIT textDocumentChanged();
}

// The value is stored even without a highlighter, for setTextDocument to use later.
void SqlHighlighting::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    if (m_highlighter)
        m_highlighter->setDark(dark);
    Q_EMIT darkChanged();
}
