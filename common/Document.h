#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

#include <memory>
#include <string_view>
#include <vector>

namespace pugi {
struct xml_node_struct;
}

namespace ornavel {

struct DocumentStorage;
struct DocumentParseResult;
class DocumentList;

/// A handle on one element of a parsed result document, or on a bare text value.
///
/// Handles share ownership of the parsed tree, so a row taken out of a reply keeps the whole
/// reply alive. Comparison is by identity: two handles are equal only when they name the same
/// element of the same parsed tree (a reply is always a new document). Three states besides an
/// element: none (a default-constructed handle), the empty document (no name, no attributes,
/// no children) and a bare text value (a reply that held no markup).
///
/// Names given as `const char *` are UTF-8 and are the fast path; QString overloads convert once.
class Document
{
public:
    Document() noexcept = default;

    using ParseResult = DocumentParseResult;

    enum class Encoding { Auto, Utf8 };

    /// Parses XML bytes. DOCTYPE declarations, more than one root element, nesting deeper than
    /// maxDepth() and documents without an element are errors; nothing here throws.
    [[nodiscard]] static ParseResult parse(QByteArray xml, Encoding encoding = Encoding::Auto);
    /// A returned value as the service sends it: text whose first non-blank character is '<' is
    /// parsed into its root element; any other text becomes a bare text value.
    [[nodiscard]] static ParseResult fromReplyText(QByteArray utf8);

    [[nodiscard]] static Document createEmpty();
    [[nodiscard]] static Document createElement(const QString &name);
    [[nodiscard]] static Document createText(const QString &text);

    static constexpr int maxDepth() { return 256; }

    [[nodiscard]] bool isNone() const noexcept { return !m_storage; }
    [[nodiscard]] bool isElement() const noexcept { return m_node != nullptr; }
    [[nodiscard]] bool isText() const noexcept;
    /// No name, no attributes, no children and no text: the empty document.
    [[nodiscard]] bool isEmpty() const noexcept;
    explicit operator bool() const noexcept { return !isNone(); }

    [[nodiscard]] QString name() const;
    [[nodiscard]] QByteArray nameUtf8() const;
    /// The name without its namespace prefix ("soap:Body" gives "Body").
    [[nodiscard]] QString localName() const;

    [[nodiscard]] bool hasAttribute(const char *name) const;
    [[nodiscard]] bool hasAttribute(const QString &name) const;
    /// "" when absent.
    [[nodiscard]] QString attribute(const char *name) const;
    [[nodiscard]] QString attribute(const QString &name) const;
    [[nodiscard]] int attributeCount() const;
    [[nodiscard]] QList<QPair<QString, QString>> attributes() const;

    /// A field reference: "@X" reads attribute X, any other name the text of the child element.
    [[nodiscard]] QString value(const char *fieldRef) const;
    [[nodiscard]] QString value(const QString &fieldRef) const;
    [[nodiscard]] bool hasValue(const char *fieldRef) const;

    /// First child element of that name; none when there is none.
    [[nodiscard]] Document child(const char *name) const;
    [[nodiscard]] Document child(const QString &name) const;
    [[nodiscard]] bool hasChild(const char *name) const;
    /// First child element whose name without prefix is that; SOAP peers qualify names differently.
    [[nodiscard]] Document childByLocalName(const QString &localName) const;
    /// Character content of the child element of that name, "" when absent.
    [[nodiscard]] QString childText(const char *name) const;
    [[nodiscard]] QString childText(const QString &name) const;

    [[nodiscard]] Document firstChild() const;
    [[nodiscard]] Document nextSibling() const;
    [[nodiscard]] bool hasChildElements() const;
    [[nodiscard]] int childCount() const;
    /// The child elements in document order (an index of the rows; nothing is copied).
    [[nodiscard]] DocumentList children() const;

    /// The element's own character content (text and CDATA children joined).
    [[nodiscard]] QString ownText() const;
    /// ownText() as UTF-8, without a round trip through QString: the fast way to take a large
    /// escaped reply out of its envelope.
    [[nodiscard]] QByteArray ownTextUtf8() const;
    /// The own character content as a view into the tree, when it is one text node or none; false
    /// (and nothing set) when it is made of several pieces. Valid while the tree lives.
    [[nodiscard]] bool ownTextInPlace(std::string_view &text) const;
    /// The text of a document: its character content when it has no child elements, otherwise
    /// the element written out as markup. A bare text value gives its text.
    [[nodiscard]] QString text() const;
    /// The element as markup, without an XML declaration.
    [[nodiscard]] QString toXml() const;

    /// The root element of the tree this handle belongs to.
    [[nodiscard]] Document root() const;
    /// This element as what root() gives from now on for every handle of its tree: a document
    /// read out of the envelope it came in keeps that tree instead of a copy of its part.
    [[nodiscard]] Document adoptedAsRoot() const;
    /// One child element as the hot path of a reader of many cells sees it: views into the tree,
    /// valid while it lives. `text` is the own character content when it is one piece or none;
    /// `pieces` says it is made of more (read it then through child()).
    struct CellView
    {
        std::string_view name;
        std::string_view text;
        std::string_view isNull;    ///< the "IsNull" attribute, empty when absent
        std::string_view textColor; ///< the "TextColor" attribute, empty when absent
        bool pieces = false;
    };
    /// The child elements in order, into `cells` (cleared first).
    void readCells(std::vector<CellView> &cells) const;

    /// Something a reader derived from this tree (the rows in another form), kept with it and
    /// shared by every handle of the tree; none until set.
    void setAttachment(std::shared_ptr<const void> attachment);
    [[nodiscard]] std::shared_ptr<const void> attachment() const;

    void setAttribute(const QString &name, const QString &value);
    void setText(const QString &text);
    Document appendElement(const QString &name);
    /// Appends a deep copy of another element (of any tree) as the last child.
    void appendCopy(const Document &element);
    /// A deep copy in a tree of its own.
    [[nodiscard]] Document clone() const;

    [[nodiscard]] bool operator==(const Document &other) const noexcept
    {
        return m_storage == other.m_storage && m_node == other.m_node;
    }
    [[nodiscard]] bool operator!=(const Document &other) const noexcept { return !(*this == other); }

    /// Internal: the pugixml node, for the few hot paths that walk many cells.
    [[nodiscard]] pugi::xml_node_struct *nodeHandle() const noexcept { return m_node; }
    [[nodiscard]] const std::shared_ptr<DocumentStorage> &storage() const noexcept { return m_storage; }
    Document(std::shared_ptr<DocumentStorage> storage, pugi::xml_node_struct *node) noexcept
        : m_storage(std::move(storage)), m_node(node)
    {
    }

private:
    std::shared_ptr<DocumentStorage> m_storage;
    pugi::xml_node_struct *m_node = nullptr;
};

/// Bounds what the documents parsed on this thread allocate for their trees while it lives (the
/// parsed bytes themselves are the caller's to count): a parse that would go past it fails as too
/// large to read, and exceeded() says so. Not nested.
class ParseMemoryLimit
{
public:
    explicit ParseMemoryLimit(qint64 bytes);
    ~ParseMemoryLimit();
    ParseMemoryLimit(const ParseMemoryLimit &) = delete;
    ParseMemoryLimit &operator=(const ParseMemoryLimit &) = delete;
    /// What the trees took meanwhile.
    [[nodiscard]] qint64 used() const;
    [[nodiscard]] bool exceeded() const;
};

/// What parsing gives: a document, or none and an error message.
struct DocumentParseResult
{
    Document document;
    QString error; ///< empty on success
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

/// An ordered, shared list of elements (the rows of a table). Copies share the list; equality is
/// identity. A default-constructed list is none; createEmpty() gives an empty list.
class DocumentList
{
public:
    DocumentList() noexcept = default;
    [[nodiscard]] static DocumentList createEmpty();
    [[nodiscard]] static DocumentList fromElements(const std::vector<Document> &elements);

    [[nodiscard]] bool isNone() const noexcept { return !m_data; }
    [[nodiscard]] int size() const noexcept;
    [[nodiscard]] bool isEmpty() const noexcept { return size() == 0; }
    [[nodiscard]] Document at(int index) const;
    [[nodiscard]] pugi::xml_node_struct *nodeAt(int index) const noexcept;

    class const_iterator
    {
    public:
        const_iterator(const DocumentList *list, int index) : m_list(list), m_index(index) {}
        Document operator*() const { return m_list->at(m_index); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator!=(const const_iterator &o) const { return m_index != o.m_index; }
        bool operator==(const const_iterator &o) const { return m_index == o.m_index; }

    private:
        const DocumentList *m_list;
        int m_index;
    };
    [[nodiscard]] const_iterator begin() const { return {this, 0}; }
    [[nodiscard]] const_iterator end() const { return {this, size()}; }

    [[nodiscard]] bool operator==(const DocumentList &other) const noexcept { return m_data == other.m_data; }
    [[nodiscard]] bool operator!=(const DocumentList &other) const noexcept { return m_data != other.m_data; }

    struct Data
    {
        std::vector<std::shared_ptr<DocumentStorage>> owners; // usually one: the tree of the rows
        std::vector<pugi::xml_node_struct *> nodes;
    };
    explicit DocumentList(std::shared_ptr<const Data> data) noexcept : m_data(std::move(data)) {}

private:
    std::shared_ptr<const Data> m_data;
};

} // namespace ornavel

Q_DECLARE_METATYPE(ornavel::Document)
Q_DECLARE_METATYPE(ornavel::DocumentList)
