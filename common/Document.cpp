/*
 * Wraps pugixml trees in shared handles. Parsing puts the bytes and the tree built over them into
 * one DocumentStorage, and a handle pairs shared ownership of that storage with a raw node
 * pointer. A null node means the handle is no element; the storage then tells none, bare text and
 * the empty document apart. Navigation gives new handles on the same storage, so an edit through
 * one shows through the others. Allocations by pugixml pass a per-thread counter that
 * ParseMemoryLimit arms and reads.
 */
#include "Document.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace ornavel {

struct DocumentStorage
{
    pugi::xml_document tree;
    QByteArray buffer; // parsed in place: the tree's strings point into it
    QString bareText;
    // Tells a bare text value from the empty document: both have storage and a null node, and the
    // text itself may be "".
    bool isBareText = false;
    pugi::xml_node_struct *root = nullptr; // what root() gives when not the tree's own root element
    // Type-erased, yet the shared pointer keeps the deleter of the type it was made with, so the
    // tree can release it.
    std::shared_ptr<const void> attachment;
};

namespace {

inline pugi::xml_node nodeOf(pugi::xml_node_struct *n)
{
    return pugi::xml_node(n);
}

// Null and "" both become a null QString, so callers cannot tell an absent value from an empty one
// by the result.
inline QString fromUtf8(const char *s)
{
    return s && *s ? QString::fromUtf8(s) : QString();
}

QString describeParseStatus(const pugi::xml_parse_result &result)
{
    switch (result.status) {
    case pugi::status_ok:
        return {};
    case pugi::status_out_of_memory:
        return QStringLiteral("the document is too large to read");
    case pugi::status_no_document_element:
        return QStringLiteral("the document holds no element");
    default:
        return QStringLiteral("the document is not well-formed XML: %1 at byte %2")
            .arg(QString::fromLatin1(result.description()))
            .arg(result.offset);
    }
}

// pugixml parses without recursion, but callers walk trees recursively: refuse deep nesting.
// traverse() walks pugixml's own nodes directly, about three times faster on a large reply than
// stepping through xml_node calls, which do not inline across the shared library.
struct DepthCheck final : pugi::xml_tree_walker
{
    explicit DepthCheck(int limit) : m_limit(limit) {}
    bool for_each(pugi::xml_node &) override
    {
        // depth() is 0 for the root's children, which sit one level below the root.
        if (depth() >= m_limit) {
            // Returning false ends the traversal at once; the flag is what tells deeperThan() that
            // it was cut short. With limit 256, a node at depth() 255 passes and one at 256 stops
            // the walk. Text nodes count as well as elements.
            m_tooDeep = true;
            return false;
        }
        return true;
    }
    int m_limit;
    bool m_tooDeep = false;
};

bool deeperThan(pugi::xml_node root, int limit)
{
    DepthCheck check(limit);
    root.traverse(check);
    return check.m_tooDeep;
}

// Joins only the direct text and CDATA children: <A>x<B>y</B>z</A> gives "xz", without the text
// inside B.
void appendCharacterContent(pugi::xml_node element, std::string &out)
{
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            out += c.value();
        }
    }
}

struct QStringWriter final : pugi::xml_writer
{
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

// What the trees of this thread may still take (see ParseMemoryLimit); -1 when unbounded.
thread_local qint64 t_parseLimit = -1;
thread_local qint64 t_parseUsed = 0;
thread_local bool t_parseExceeded = false;

void *allocateCounted(size_t size)
{
    if (t_parseLimit >= 0) {
        // A refused request is not added to the count. With a limit of 100000 and 70000 used, a
        // request for 40000 would reach 110000 and is refused, while a later one for 20000 still
        // fits. Every pugixml allocation on this thread counts, including those for appended nodes
        // and clones.
        if (t_parseUsed + static_cast<qint64>(size) > t_parseLimit) {
            t_parseExceeded = true;
            return nullptr; // pugixml ends the parse as out of memory
        }
        t_parseUsed += static_cast<qint64>(size);
    }
    return std::malloc(size);
}

// Installed before main() runs; free() matches the allocations pugixml made before, if any.
const bool countedAllocation = [] {
    // std::free reports no sizes, so t_parseUsed adds up what was granted and does not fall when a
    // tree is released.
    pugi::set_memory_management_functions(allocateCounted, std::free);
    return true;
}();

} // namespace

ParseMemoryLimit::ParseMemoryLimit(qint64 bytes)
{
    (void)countedAllocation;
    // A negative argument is raised to 0, which refuses any allocation of at least one byte;
    // passed on as it is, it would mean unbounded.
    t_parseLimit = std::max<qint64>(bytes, 0);
    t_parseUsed = 0;
    t_parseExceeded = false;
}

ParseMemoryLimit::~ParseMemoryLimit()
{
    // Goes back to unbounded rather than to an earlier limit, which is why two of these must not
    // overlap on a thread.
    t_parseLimit = -1;
}

qint64 ParseMemoryLimit::used() const
{
    return t_parseUsed;
}

bool ParseMemoryLimit::exceeded() const
{
    return t_parseExceeded;
}

Document::ParseResult Document::parse(QByteArray xml, Encoding encoding)
{
    auto storage = std::make_shared<DocumentStorage>();
    storage->buffer = std::move(xml);
    if (storage->buffer.isEmpty()) {
        return {Document(), QStringLiteral("the document is empty")};
    }
    // pugixml writes terminators and decoded entities into the buffer, so the bytes must belong to
    // this storage alone; another QByteArray sharing them would see them change.
    storage->buffer.detach();
    // By default pugixml skips a DOCTYPE silently. parse_doctype keeps it as a node, so that the
    // loop below can find and refuse it.
    const unsigned options = pugi::parse_default | pugi::parse_doctype;
    const pugi::xml_encoding enc = encoding == Encoding::Utf8 ? pugi::encoding_utf8 : pugi::encoding_auto;
    // The tree keeps pointers into the buffer instead of copying strings, so the buffer must stay
    // unmodified for as long as the storage lives.
    const pugi::xml_parse_result result = storage->tree.load_buffer_inplace(
        storage->buffer.data(), static_cast<size_t>(storage->buffer.size()), options, enc);
    if (!result) {
        return {Document(), describeParseStatus(result)};
    }
    pugi::xml_node root;
    // Looks at the top level only. The loop runs to the end even after a root is found, because a
    // second element may follow: <a/><b/> is refused.
    for (pugi::xml_node n = storage->tree.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_doctype) {
            return {Document(), QStringLiteral("document type declarations are not accepted")};
        }
        if (n.type() == pugi::node_element) {
            if (root) {
                return {Document(), QStringLiteral("the document has more than one root element")};
            }
            root = n;
        }
    }
    if (!root) {
        return {Document(), QStringLiteral("the document holds no element")};
    }
    if (deeperThan(root, maxDepth())) {
        return {Document(), QStringLiteral("the document is nested deeper than %1 levels").arg(maxDepth())};
    }
    return {Document(std::move(storage), root.internal_object()), QString()};
}

Document::ParseResult Document::fromReplyText(QByteArray utf8)
{
    qsizetype i = 0;
    // Blanks are skipped only to find the first significant byte; the full bytes go on. "  <a/>"
    // is parsed as markup, while "  5" becomes a bare text that keeps its two blanks. Text that
    // starts with '<' but does not parse is an error, not a bare text.
    while (i < utf8.size() && (utf8[i] == ' ' || utf8[i] == '\t' || utf8[i] == '\n' || utf8[i] == '\r')) {
        ++i;
    }
    if (i < utf8.size() && utf8[i] == '<') {
        return parse(std::move(utf8), Encoding::Utf8);
    }
    return {createText(QString::fromUtf8(utf8)), QString()};
}

// Has storage but no node, so it is not none and converts to true, unlike a default-constructed
// handle.
Document Document::createEmpty()
{
    return Document(std::make_shared<DocumentStorage>(), nullptr);
}

Document Document::createElement(const QString &name)
{
    auto storage = std::make_shared<DocumentStorage>();
    pugi::xml_node node = storage->tree.append_child(name.toUtf8().constData());
    return Document(std::move(storage), node.internal_object());
}

Document Document::createText(const QString &text)
{
    auto storage = std::make_shared<DocumentStorage>();
    storage->isBareText = true;
    storage->bareText = text;
    return Document(std::move(storage), nullptr);
}

bool Document::isText() const noexcept
{
    return m_storage && !m_node && m_storage->isBareText;
}

bool Document::isEmpty() const noexcept
{
    // None is not the empty document: callers that want to catch both have to ask isNone() as
    // well.
    if (!m_storage) {
        return false;
    }
    if (!m_node) {
        return !m_storage->isBareText || m_storage->bareText.isEmpty();
    }
    const pugi::xml_node n = nodeOf(m_node);
    // An element with a name is never empty, even <a/> without attributes or content.
    return !*n.name() && !n.first_attribute() && !n.first_child();
}

QString Document::name() const
{
    return m_node ? fromUtf8(nodeOf(m_node).name()) : QString();
}

QByteArray Document::nameUtf8() const
{
    return m_node ? QByteArray(nodeOf(m_node).name()) : QByteArray();
}

QString Document::localName() const
{
    if (!m_node) {
        return {};
    }
    const char *n = nodeOf(m_node).name();
    // Cuts at the first colon only, so "a:b:c" gives "b:c"; a name without a colon is returned
    // whole.
    const char *colon = std::strchr(n, ':');
    return fromUtf8(colon ? colon + 1 : n);
}

bool Document::hasAttribute(const char *name) const
{
    return m_node && nodeOf(m_node).attribute(name);
}

bool Document::hasAttribute(const QString &name) const
{
    return hasAttribute(name.toUtf8().constData());
}

QString Document::attribute(const char *name) const
{
    if (!m_node) {
        return {};
    }
    // A missing attribute gives a null pugixml handle whose value() is "", so no check is needed
    // here. hasAttribute() tells missing from empty.
    return fromUtf8(nodeOf(m_node).attribute(name).value());
}

QString Document::attribute(const QString &name) const
{
    return attribute(name.toUtf8().constData());
}

int Document::attributeCount() const
{
    int count = 0;
    if (m_node) {
        for (pugi::xml_attribute a = nodeOf(m_node).first_attribute(); a; a = a.next_attribute()) {
            ++count;
        }
    }
    return count;
}

QList<QPair<QString, QString>> Document::attributes() const
{
    QList<QPair<QString, QString>> list;
    if (m_node) {
        for (pugi::xml_attribute a = nodeOf(m_node).first_attribute(); a; a = a.next_attribute()) {
            list.append({fromUtf8(a.name()), fromUtf8(a.value())});
        }
    }
    return list;
}

QString Document::value(const char *fieldRef) const
{
    if (!fieldRef || !m_node) {
        return {};
    }
    // "@UserId" reads the attribute UserId, since the pointer is moved past the marker; "UserId"
    // reads the text of the child element.
    if (fieldRef[0] == '@') {
        return attribute(fieldRef + 1);
    }
    return childText(fieldRef);
}

QString Document::value(const QString &fieldRef) const
{
    return value(fieldRef.toUtf8().constData());
}

bool Document::hasValue(const char *fieldRef) const
{
    if (!fieldRef || !m_node) {
        return false;
    }
    // Tests presence, not content: for <R A=""/>, hasValue("@A") is true although value("@A") is
    // empty.
    return fieldRef[0] == '@' ? hasAttribute(fieldRef + 1) : hasChild(fieldRef);
}

Document Document::child(const char *name) const
{
    if (!m_node) {
        return {};
    }
    pugi::xml_node c = nodeOf(m_node).child(name);
    return c ? Document(m_storage, c.internal_object()) : Document();
}

Document Document::child(const QString &name) const
{
    return child(name.toUtf8().constData());
}

bool Document::hasChild(const char *name) const
{
    return m_node && nodeOf(m_node).child(name);
}

Document Document::childByLocalName(const QString &localName) const
{
    // The loop ends because nextSibling() gives none after the last element, and none converts to
    // false.
    for (Document c = firstChild(); c; c = c.nextSibling()) {
        if (c.localName() == localName) {
            return c;
        }
    }
    return {};
}

QString Document::childText(const char *name) const
{
    if (!m_node) {
        return {};
    }
    const pugi::xml_node c = nodeOf(m_node).child(name);
    if (!c) {
        return {};
    }
    // The common case, one text node, converts without an intermediate string.
    const pugi::xml_node first = c.first_child();
    if (!first) {
        return {};
    }
    // One text or CDATA node is converted directly. Everything else is joined:
    // <A>x<![CDATA[y]]></A> holds two nodes and gives "xy", and a lone child element gives an
    // empty string.
    if (!first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
        return fromUtf8(first.value());
    }
    std::string out;
    appendCharacterContent(c, out);
    return QString::fromStdString(out);
}

QString Document::childText(const QString &name) const
{
    return childText(name.toUtf8().constData());
}

Document Document::firstChild() const
{
    if (!m_node) {
        return {};
    }
    for (pugi::xml_node c = nodeOf(m_node).first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
            return Document(m_storage, c.internal_object());
        }
    }
    return {};
}

Document Document::nextSibling() const
{
    if (!m_node) {
        return {};
    }
    // Walks the real tree, so from an element set by adoptedAsRoot() it still reaches the siblings
    // in the envelope.
    for (pugi::xml_node c = nodeOf(m_node).next_sibling(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
            return Document(m_storage, c.internal_object());
        }
    }
    return {};
}

bool Document::hasChildElements() const
{
    if (!m_node) {
        return false;
    }
    for (pugi::xml_node c = nodeOf(m_node).first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element) {
            return true;
        }
    }
    return false;
}

int Document::childCount() const
{
    int count = 0;
    if (m_node) {
        for (pugi::xml_node c = nodeOf(m_node).first_child(); c; c = c.next_sibling()) {
            count += c.type() == pugi::node_element ? 1 : 0;
        }
    }
    return count;
}

DocumentList Document::children() const
{
    auto data = std::make_shared<DocumentList::Data>();
    if (m_node) {
        // A single owner serves all nodes, since they share one tree; DocumentList::at() relies on
        // this. Without a node the list is empty, not none.
        data->owners.push_back(m_storage);
        for (pugi::xml_node c = nodeOf(m_node).first_child(); c; c = c.next_sibling()) {
            if (c.type() == pugi::node_element) {
                data->nodes.push_back(c.internal_object());
            }
        }
    }
    return DocumentList(std::move(data));
}

QString Document::ownText() const
{
    if (!m_storage) {
        return {};
    }
    if (!m_node) {
        return m_storage->bareText;
    }
    std::string out;
    appendCharacterContent(nodeOf(m_node), out);
    return QString::fromStdString(out);
}

QByteArray Document::ownTextUtf8() const
{
    if (!m_storage) {
        return {};
    }
    if (!m_node) {
        return m_storage->bareText.toUtf8();
    }
    const pugi::xml_node first = nodeOf(m_node).first_child();
    // The lone node's bytes are copied once; only content in several pieces goes through the
    // intermediate string.
    if (first && !first.next_sibling() &&
        (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
        return QByteArray(first.value());
    }
    std::string out;
    appendCharacterContent(nodeOf(m_node), out);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

void Document::readCells(std::vector<CellView> &cells) const
{
    cells.clear();
    if (!m_node) {
        return;
    }
    for (pugi::xml_node c = nodeOf(m_node).first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) {
            continue;
        }
        CellView cell;
        cell.name = c.name();
        const pugi::xml_node first = c.first_child();
        if (first) {
            if (!first.next_sibling() &&
                (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
                // A view without a copy: it dangles once the tree is gone or this text is changed.
                cell.text = first.value();
            } else {
                // Also set when the only child is an element, as in <A><B/></A>; text then stays
                // empty.
                cell.pieces = true;
            }
        }
        // One pass picks up both attributes instead of a lookup for each. If a name is repeated,
        // the last value stays, whereas attribute() gives the first.
        for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            if (name == "IsNull") {
                cell.isNull = a.value();
            } else if (name == "TextColor") {
                cell.textColor = a.value();
            }
        }
        cells.push_back(cell);
    }
}

void Document::setAttachment(std::shared_ptr<const void> attachment)
{
    // Stored with the tree, not the handle, so it replaces what another handle of the tree has
    // set. On a none handle the attachment is dropped.
    if (m_storage) {
        m_storage->attachment = std::move(attachment);
    }
}

std::shared_ptr<const void> Document::attachment() const
{
    return m_storage ? m_storage->attachment : nullptr;
}

bool Document::ownTextInPlace(std::string_view &text) const
{
    if (!m_node) {
        // A bare text value has no node to view into and gives false too; ownText() reads it.
        return false;
    }
    const pugi::xml_node first = nodeOf(m_node).first_child();
    if (!first) {
        text = {};
        return true;
    }
    if (!first.next_sibling() && (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)) {
        text = first.value();
        return true;
    }
    return false;
}

QString Document::text() const
{
    // <A>5</A> gives "5", while <A><B>5</B></A> gives its whole markup, including the A tags.
    if (m_node && hasChildElements()) {
        return toXml();
    }
    return ownText();
}

QString Document::toXml() const
{
    if (!m_node) {
        return {};
    }
    QStringWriter writer;
    // format_raw adds no indentation or line breaks, so the markup gains no white space that a
    // later parse could take for content.
    nodeOf(m_node).print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(writer.out);
}

Document Document::root() const
{
    if (!m_node) {
        return *this;
    }
    // The adopted element takes precedence over the tree's own root. A handle without a node is
    // returned as it is.
    if (m_storage->root) {
        return Document(m_storage, m_storage->root);
    }
    return Document(m_storage, m_storage->tree.document_element().internal_object());
}

Document Document::adoptedAsRoot() const
{
    if (m_node) {
        // Changes the shared storage although the method is const, so root() changes for all
        // handles of the tree. Nothing is cut out or freed: the envelope stays in memory.
        m_storage->root = m_node;
    }
    return *this;
}

void Document::setAttribute(const QString &name, const QString &value)
{
    if (!m_node) {
        return;
    }
    pugi::xml_node n = nodeOf(m_node);
    const QByteArray key = name.toUtf8();
    pugi::xml_attribute a = n.attribute(key.constData());
    // An existing attribute is overwritten in place, so its position is kept and the name is not
    // added twice.
    if (!a) {
        a = n.append_attribute(key.constData());
    }
    a.set_value(value.toUtf8().constData());
}

void Document::setText(const QString &text)
{
    if (!m_node) {
        return;
    }
    // pugixml sets the first text or CDATA child, or adds one when there is none; child elements
    // stay.
    nodeOf(m_node).text().set(text.toUtf8().constData());
}

Document Document::appendElement(const QString &name)
{
    if (!m_node) {
        return {};
    }
    pugi::xml_node c = nodeOf(m_node).append_child(name.toUtf8().constData());
    // Shares this handle's storage, so the new element keeps the tree alive, and calls on it
    // extend the same tree.
    return Document(m_storage, c.internal_object());
}

void Document::appendCopy(const Document &element)
{
    if (!m_node || !element.m_node) {
        return;
    }
    nodeOf(m_node).append_copy(nodeOf(element.m_node));
}

Document Document::clone() const
{
    if (!m_storage) {
        return {};
    }
    if (!m_node) {
        return m_storage->isBareText ? createText(m_storage->bareText) : createEmpty();
    }
    // Fresh storage, so neither the attachment nor an adopted root carries over: root() of the
    // clone is the copied element itself, even if the source sat deep in its tree.
    auto storage = std::make_shared<DocumentStorage>();
    pugi::xml_node copy = storage->tree.append_copy(nodeOf(m_node));
    return Document(std::move(storage), copy.internal_object());
}

DocumentList DocumentList::createEmpty()
{
    // Allocates a Data so that isNone() is false. As equality compares the pointers, two lists
    // made here are not equal.
    return DocumentList(std::make_shared<Data>());
}

DocumentList DocumentList::fromElements(const std::vector<Document> &elements)
{
    auto data = std::make_shared<Data>();
    for (const Document &e : elements) {
        // Handles without an element are skipped, so later indexes shift down: {a, none, b} gives
        // a list of size 2 with b at index 1. One owner is stored per node because the elements
        // may come from different trees.
        if (e.isElement()) {
            data->owners.push_back(e.storage());
            data->nodes.push_back(e.nodeHandle());
        }
    }
    return DocumentList(std::move(data));
}

int DocumentList::size() const noexcept
{
    return m_data ? static_cast<int>(m_data->nodes.size()) : 0;
}

Document DocumentList::at(int index) const
{
    if (!m_data || index < 0 || index >= size()) {
        return {};
    }
    // One owner means it holds for every node, as children() builds it; otherwise owners and nodes
    // run in parallel. A list made from one element fits both.
    const auto &owner = m_data->owners.size() == 1 ? m_data->owners.front() : m_data->owners[index];
    return Document(owner, m_data->nodes[index]);
}

pugi::xml_node_struct *DocumentList::nodeAt(int index) const noexcept
{
    if (!m_data || index < 0 || index >= size()) {
        return nullptr;
    }
    // A bare pointer that keeps nothing alive: the list, or a handle on the same tree, must
    // outlive its use.
    return m_data->nodes[index];
}

} // namespace ornavel
