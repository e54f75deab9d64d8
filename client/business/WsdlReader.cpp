/*
 * Turns the bytes of a WSDL 1.1 document into an endpoint and a list of SOAP operations. read()
 * follows the first port with a SOAP 1.1 address to its binding and port type, indexes the schemas
 * and messages once, then joins each binding operation with its messages and argument types.
 * Prefixes are resolved by hand: a Node carries the namespace declarations in force on it, so
 * nodes have to be reached through childrenOf() for their names to resolve. A gap on the input
 * side ends the read with an error sentence, while an unreadable output only leaves the return
 * fields unset.
 */
#include "business/WsdlReader.h"

#include <Document.h>

#include <QHash>

#include <optional>

using ornavel::Document;

namespace {

// Namespaces are compared as exact strings. SOAP 1.2 bindings use another URI, so their ports and
// addresses do not match here.
const QString kWsdlNs = QStringLiteral("http://schemas.xmlsoap.org/wsdl/");
const QString kSoap11BindingNs = QStringLiteral("http://schemas.xmlsoap.org/wsdl/soap/");
const QString kXsdNs = QStringLiteral("http://www.w3.org/2001/XMLSchema");

using Scope = QHash<QString, QString>;

// An element together with the namespace declarations in force on it.
struct Node
{
    Document element;
    // Maps a prefix to its namespace URI; the empty key holds the default namespace.
    Scope scope;

    // "soap:address" gives "soap". A name without a colon gives the empty string, which is the key
    // of the default namespace in the scope.
    [[nodiscard]] QString prefix() const
    {
        const QString n = element.name();
        const qsizetype colon = n.indexOf(QLatin1Char(':'));
        return colon < 0 ? QString() : n.left(colon);
    }
    [[nodiscard]] QString localName() const
    {
        const QString n = element.name();
        const qsizetype colon = n.indexOf(QLatin1Char(':'));
        return colon < 0 ? n : n.mid(colon + 1);
    }
    // An undeclared prefix yields an empty URI, so is() fails for it against any of the namespace
    // constants above.
    [[nodiscard]] QString ns() const { return scope.value(prefix()); }
    [[nodiscard]] bool is(const QString &nsUri, const char *local) const
    {
        return ns() == nsUri && localName() == QLatin1String(local);
    }
    [[nodiscard]] QString attr(const char *name) const { return element.attribute(name); }
    [[nodiscard]] bool hasAttr(const char *name) const { return element.hasAttribute(name); }
};

// A name whose prefix has already been replaced by its URI, so two documents' worth of different
// prefixes for one namespace still compare equal. Only the local part decides isEmpty(), because a
// name in no namespace is still a name.
struct QName
{
    QString ns;
    QString local;
    [[nodiscard]] bool isEmpty() const { return local.isEmpty(); }
};

// Starts from the parent's declarations and lets the element's own ones replace them, so an inner
// redeclaration of a prefix wins for that subtree only. The parent's scope is left untouched for
// the siblings.
Scope scopeOf(const Scope &parent, const Document &element)
{
    Scope scope = parent;
    const auto attrs = element.attributes();
    for (const auto &[name, value] : attrs) {
        if (name == QLatin1String("xmlns")) {
            scope.insert(QString(), value);
        } else if (name.startsWith(QLatin1String("xmlns:"))) {
            // "xmlns:" is six characters long, so "xmlns:tns" binds the prefix "tns".
            scope.insert(name.mid(6), value);
        }
    }
    return scope;
}

QList<Node> childrenOf(const Node &node)
{
    QList<Node> out;
    // Text, comments and other non-element nodes are skipped. Each child's scope is built from the
    // parent's, never from the sibling before it.
    for (Document c = node.element.firstChild(); c; c = c.nextSibling()) {
        if (c.isElement()) {
            out.append(Node{c, scopeOf(node.scope, c)});
        }
    }
    return out;
}

QList<Node> childrenOf(const Node &node, const QString &ns, const char *local)
{
    QList<Node> out;
    for (const Node &c : childrenOf(node)) {
        if (c.is(ns, local)) {
            out.append(c);
        }
    }
    return out;
}

std::optional<Node> firstChild(const Node &node, const QString &ns, const char *local)
{
    const QList<Node> all = childrenOf(node, ns, local);
    if (all.isEmpty()) {
        return std::nullopt;
    }
    return all.first();
}

// Resolves a prefixed name found in an attribute value. The context must be the node that carries
// the attribute, since the prefix may be declared on that very element. With "tns" bound to
// "urn:a", " tns:Add " becomes {urn:a, Add}.
QName resolve(const Node &context, const QString &qname)
{
    const QString trimmed = qname.trimmed();
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        // An unprefixed name takes the default namespace, or none if no default is declared.
        return {context.scope.value(QString()), trimmed};
    }
    return {context.scope.value(trimmed.left(colon)), trimmed.mid(colon + 1)};
}

// A global declaration along with the two facts that stand on its enclosing schema element. They
// are copied here because a Node has no access to its parent's attributes through this code.
struct SchemaItem
{
    Node node;
    QString targetNamespace;
    bool qualified = false;
};

using SchemaIndex = QHash<QString, SchemaItem>; // key: "{ns}local"

// Gives "{urn:a}Add". The braces keep the parts apart; plain joining would make "ab" + "c" and "a"
// + "bc" the same key.
QString key(const QName &q)
{
    return QLatin1Char('{') + q.ns + QLatin1Char('}') + q.local;
}

// Elements and types are indexed separately because XML Schema lets an element and a type share
// one name.
struct Schemas
{
    SchemaIndex elements;
    SchemaIndex types;
};

// Indexes the global elements and complex types of the schemas embedded in the description. Simple
// types are left out, so a failed lookup in types means "not a known complex type" and is not an
// error in itself.
Schemas indexSchemas(const Node &definitions)
{
    Schemas out;
    for (const Node &types : childrenOf(definitions, kWsdlNs, "types")) {
        for (const Node &schema : childrenOf(types, kXsdNs, "schema")) {
            const QString tns = schema.attr("targetNamespace");
            // A missing elementFormDefault counts as unqualified, which is the XML Schema default.
            const bool qualified = schema.attr("elementFormDefault").trimmed() == QLatin1String("qualified");
            for (const Node &item : childrenOf(schema)) {
                if (item.ns() != kXsdNs) {
                    continue;
                }
                const QName name{tns, item.attr("name")};
                if (item.localName() == QLatin1String("element")) {
                    // Inserting under an existing key replaces the entry, so the last declaration
                    // of a name is the one found later.
                    out.elements.insert(key(name), SchemaItem{item, tns, qualified});
                } else if (item.localName() == QLatin1String("complexType")) {
                    out.types.insert(key(name), SchemaItem{item, tns, qualified});
                }
            }
        }
    }
    return out;
}

// The element children of a complex type's sequence (or all), in order.
QList<Node> sequenceOf(const Node &complexType)
{
    // The first sequence or all group decides. A type with neither gives an empty list, which
    // callers read as "no arguments", not as a failure.
    for (const Node &group : childrenOf(complexType)) {
        if (group.is(kXsdNs, "sequence") || group.is(kXsdNs, "all")) {
            return childrenOf(group, kXsdNs, "element");
        }
    }
    return {};
}

// elementNamespace qualifies the argument's own element. fieldNamespace is taken from the schema
// that declares the argument's type, since that schema's form default governs the elements inside
// the value.
struct Field
{
    QString name;
    QString elementNamespace;
    QString typeName;
    QString fieldNamespace;
};

// Reads one element declaration of a sequence: its name, qualification and type.
std::optional<Field> fieldOf(const Node &decl, const SchemaItem &owner, const Schemas &schemas,
                             QString *error)
{
    Field f;
    // A reference takes its name and namespace from the global element it points to. Global
    // elements are always qualified, so neither form nor the owner's default is consulted.
    if (decl.hasAttr("ref")) {
        const QName ref = resolve(decl, decl.attr("ref"));
        const auto it = schemas.elements.constFind(key(ref));
        if (it == schemas.elements.constEnd()) {
            *error = QStringLiteral("it refers to an element \"%1\" it does not declare").arg(ref.local);
            return std::nullopt;
        }
        f.name = ref.local;
        f.elementNamespace = ref.ns;
        // The type is resolved in the scope of the referenced element, because its prefix was
        // written there and may mean something else at the place of the reference.
        f.typeName = resolve(it->node, it->node.attr("type")).local;
        return f;
    }
    f.name = decl.attr("name");
    const QString form = decl.attr("form").trimmed();
    // An explicit form beats the schema's default: form="unqualified" inside a qualified schema
    // gives an empty elementNamespace.
    const bool qualified = form.isEmpty() ? owner.qualified : form == QLatin1String("qualified");
    f.elementNamespace = qualified ? owner.targetNamespace : QString();
    // This is the fallback for inline and built-in types. A type found in the index replaces it
    // below, even with an empty namespace if its own schema is unqualified.
    f.fieldNamespace = owner.qualified ? owner.targetNamespace : QString();
    if (decl.hasAttr("type")) {
        const QName type = resolve(decl, decl.attr("type"));
        f.typeName = type.local;
        // A type such as xsd:string is not in the index, so its local name is kept and the owner's
        // namespace stays.
        const auto it = schemas.types.constFind(key(type));
        if (it != schemas.types.constEnd()) {
            f.fieldNamespace = it->qualified ? it->targetNamespace : QString();
        }
    }
    return f;
}

struct Message
{
    struct Part
    {
        QString name;
        QName element;
        QName type;
    };
    QList<Part> parts;
};

// Messages belong to the target namespace of the definitions element, so they are keyed with it
// and can be found by the resolved message attribute of an input or output.
QHash<QString, Message> indexMessages(const Node &definitions, const QString &tns)
{
    QHash<QString, Message> out;
    for (const Node &m : childrenOf(definitions, kWsdlNs, "message")) {
        Message msg;
        for (const Node &p : childrenOf(m, kWsdlNs, "part")) {
            Message::Part part;
            part.name = p.attr("name");
            // A part names either an element (document style) or a type (rpc style). The one that
            // is absent stays empty, and readWrapped() relies on that to reject parts given by
            // type.
            if (p.hasAttr("element")) {
                part.element = resolve(p, p.attr("element"));
            }
            if (p.hasAttr("type")) {
                part.type = resolve(p, p.attr("type"));
            }
            msg.parts.append(part);
        }
        out.insert(key(QName{tns, m.attr("name")}), msg);
    }
    return out;
}

// The reason must be a clause without a final period, since the template supplies the start of the
// sentence and the period.
QString fail(const QString &why)
{
    return QStringLiteral("The service description cannot be used: %1.").arg(why);
}

// Document/literal wrapped: one part naming a global element whose sequence lists the arguments.
bool readWrapped(const Message &input, const Message *output, const Schemas &schemas, SoapOperation &op,
                 QString *error)
{
    // Wrapped style needs exactly one part, and that part must name an element. This check also
    // guards the first() call on the next statement.
    if (input.parts.size() != 1 || input.parts.first().element.isEmpty()) {
        *error = fail(QStringLiteral("operation \"%1\" is not document/literal wrapped").arg(op.name));
        return false;
    }
    const QName wrapper = input.parts.first().element;
    const auto it = schemas.elements.constFind(key(wrapper));
    if (it == schemas.elements.constEnd()) {
        *error = fail(QStringLiteral("the element \"%1\" of operation \"%2\" is not declared")
                          .arg(wrapper.local, op.name));
        return false;
    }
    op.wrapperName = wrapper.local;
    op.wrapperNamespace = wrapper.ns;

    // Looks for an inline complex type first, then for a named one. An empty list and nullopt
    // differ: an element holding an empty complexType is a valid call without arguments, while
    // nullopt means no complex type was found and the caller reports it.
    auto sequenceOfElement = [&](const SchemaItem &item) -> std::optional<QList<Node>> {
        if (const auto inlineType = firstChild(item.node, kXsdNs, "complexType")) {
            return sequenceOf(*inlineType);
        }
        if (item.node.hasAttr("type")) {
            const auto t = schemas.types.constFind(key(resolve(item.node, item.node.attr("type"))));
            if (t != schemas.types.constEnd()) {
                return sequenceOf(t->node);
            }
        }
        return std::nullopt;
    };

    const auto args = sequenceOfElement(*it);
    if (!args) {
        *error = fail(QStringLiteral("the element \"%1\" has no complex type").arg(wrapper.local));
        return false;
    }
    for (const Node &decl : *args) {
        QString why;
        // The wrapper's item is passed as owner, so its schema decides the qualification of
        // arguments that carry no form of their own.
        const auto f = fieldOf(decl, *it, schemas, &why);
        if (!f) {
            *error = fail(QStringLiteral("in operation \"%1\", %2").arg(op.name, why));
            return false;
        }
        // Appended in sequence order, which is the order the arguments have in the message.
        op.arguments.append(
            SoapOperation::Argument{f->name, f->elementNamespace, f->typeName, f->fieldNamespace});
    }

    // The return value is optional. If any step here fails, returnName and returnType stay as they
    // were and the operation is still accepted, which also covers one-way operations. Only the
    // first element of the output sequence is used.
    if (output && output->parts.size() == 1 && !output->parts.first().element.isEmpty()) {
        const auto out = schemas.elements.constFind(key(output->parts.first().element));
        if (out != schemas.elements.constEnd()) {
            const auto seq = sequenceOfElement(*out);
            if (seq && !seq->isEmpty()) {
                QString why;
                if (const auto f = fieldOf(seq->first(), *out, schemas, &why)) {
                    op.returnName = f->name;
                    op.returnType = f->typeName;
                }
            }
        }
    }
    return true;
}

// rpc/literal: the parts are the arguments, their accessors unqualified.
void readRpc(const Message &input, const Message *output, const QStringList &order, const Schemas &schemas,
             SoapOperation &op)
{
    QList<Message::Part> parts = input.parts;
    if (!order.isEmpty()) {
        QList<Message::Part> ordered;
        // The parts are collected in the sequence given by parameterOrder; names that match no
        // part add nothing.
        for (const QString &name : order) {
            for (const Message::Part &p : parts) {
                if (p.name == name) {
                    ordered.append(p);
                }
            }
        }
        // The reordered list is used only if it has as many parts as the message, so no argument
        // is lost. With parts a and b, "b a" gives b, a, whereas "b" alone gives one part against
        // two and the message order stays.
        if (ordered.size() == parts.size()) {
            parts = ordered;
        }
    }
    for (const Message::Part &p : parts) {
        SoapOperation::Argument a;
        a.name = p.name;
        a.typeName = p.type.local;
        // Built-in types are not in the index, so their arguments keep an empty fieldNamespace, as
        // do complex types from unqualified schemas.
        const auto t = schemas.types.constFind(key(p.type));
        if (t != schemas.types.constEnd() && t->qualified) {
            a.fieldNamespace = t->targetNamespace;
        }
        op.arguments.append(a);
    }
    if (output && !output->parts.isEmpty()) {
        op.returnName = output->parts.first().name;
        op.returnType = output->parts.first().type.local;
    }
}

} // namespace

namespace WsdlReader {

// Callers have to test ok() before using the description: a failure partway through returns with
// the endpoint and the operations read so far still filled in.
Result read(const QByteArray &wsdl)
{
    Result result;
    auto parsed = Document::parse(wsdl);
    if (!parsed.ok()) {
        result.error = QStringLiteral("The service description is not XML: %1.").arg(parsed.error);
        return result;
    }
    // The root has no parent, so its scope starts empty and holds just its own declarations.
    const Node definitions{parsed.document, scopeOf({}, parsed.document)};
    if (!definitions.is(kWsdlNs, "definitions")) {
        result.error = QStringLiteral("The address does not hold a service description (WSDL 1.1).");
        return result;
    }
    const QString tns = definitions.attr("targetNamespace");
    result.description.targetNamespace = tns;

    // The first port with a SOAP 1.1 address gives the endpoint and the binding.
    std::optional<Node> port;
    QName bindingName;
    for (const Node &service : childrenOf(definitions, kWsdlNs, "service")) {
        for (const Node &p : childrenOf(service, kWsdlNs, "port")) {
            if (const auto address = firstChild(p, kSoap11BindingNs, "address")) {
                port = p;
                result.description.endpoint = address->attr("location").trimmed();
                // Resolved on the port itself, so a prefix declared on that element is honoured.
                bindingName = resolve(p, p.attr("binding"));
                break;
            }
        }
        // The break above leaves only the loop over ports; this one stops the search through the
        // remaining services.
        if (port) {
            break;
        }
    }
    if (!port) {
        result.error = fail(QStringLiteral("it offers no SOAP 1.1 port"));
        return result;
    }

    std::optional<Node> binding;
    for (const Node &b : childrenOf(definitions, kWsdlNs, "binding")) {
        if (b.attr("name") == bindingName.local) {
            binding = b;
        }
    }
    if (!binding) {
        result.error =
            fail(QStringLiteral("the binding \"%1\" of its port is missing").arg(bindingName.local));
        return result;
    }
    // The WSDL binding and its SOAP extension are both called "binding", and only the namespace
    // tells them apart. A binding for another protocol has no such child and is refused.
    const auto soapBinding = firstChild(*binding, kSoap11BindingNs, "binding");
    if (!soapBinding) {
        result.error = fail(QStringLiteral("its binding is not a SOAP 1.1 binding"));
        return result;
    }
    // May be empty. Only the exact value "rpc" is tested later, so a missing style means document,
    // as WSDL defines.
    const QString bindingStyle = soapBinding->attr("style").trimmed();
    const QName portTypeName = resolve(*binding, binding->attr("type"));

    std::optional<Node> portType;
    for (const Node &pt : childrenOf(definitions, kWsdlNs, "portType")) {
        if (pt.attr("name") == portTypeName.local) {
            portType = pt;
        }
    }
    if (!portType) {
        result.error = fail(QStringLiteral("the port type \"%1\" is missing").arg(portTypeName.local));
        return result;
    }

    // Both indexes are built once, before the loop, and shared by all operations.
    const Schemas schemas = indexSchemas(definitions);
    const QHash<QString, Message> messages = indexMessages(definitions, tns);

    // The binding drives the loop, so an operation that stands only in the port type is not
    // listed.
    for (const Node &bop : childrenOf(*binding, kWsdlNs, "operation")) {
        SoapOperation op;
        op.name = bop.attr("name");
        QString style = bindingStyle;
        if (const auto soapOp = firstChild(bop, kSoap11BindingNs, "operation")) {
            op.soapAction = soapOp->attr("soapAction");
            if (soapOp->hasAttr("style")) {
                // A style on the operation overrides the one on the binding, so one description
                // can mix rpc and document operations.
                style = soapOp->attr("style").trimmed();
            }
        }
        op.rpc = style == QLatin1String("rpc");
        QString bodyNamespace;
        if (const auto input = firstChild(bop, kWsdlNs, "input")) {
            if (const auto body = firstChild(*input, kSoap11BindingNs, "body")) {
                const QString use = body->attr("use").trimmed();
                // A missing use passes as literal. A single operation with another value, such as
                // "encoded", rejects the whole description.
                if (!use.isEmpty() && use != QLatin1String("literal")) {
                    result.error = fail(QStringLiteral("operation \"%1\" is not literal").arg(op.name));
                    return result;
                }
                bodyNamespace = body->attr("namespace");
            }
        }

        std::optional<Node> pop;
        for (const Node &candidate : childrenOf(*portType, kWsdlNs, "operation")) {
            if (candidate.attr("name") == op.name) {
                pop = candidate;
            }
        }
        if (!pop) {
            result.error =
                fail(QStringLiteral("operation \"%1\" is missing from its port type").arg(op.name));
            return result;
        }
        const auto inputRef = firstChild(*pop, kWsdlNs, "input");
        const auto outputRef = firstChild(*pop, kWsdlNs, "output");
        if (!inputRef) {
            result.error = fail(QStringLiteral("operation \"%1\" has no input").arg(op.name));
            return result;
        }
        const auto inputMessage = messages.constFind(key(resolve(*inputRef, inputRef->attr("message"))));
        if (inputMessage == messages.constEnd()) {
            result.error =
                fail(QStringLiteral("the input message of operation \"%1\" is missing").arg(op.name));
            return result;
        }
        // Stays null for a one-way operation or an unknown output message. Otherwise it points
        // into messages, which is const and outlives the loop, so the pointer remains valid.
        const Message *outputMessage = nullptr;
        if (outputRef) {
            const auto it = messages.constFind(key(resolve(*outputRef, outputRef->attr("message"))));
            if (it != messages.constEnd()) {
                outputMessage = &*it;
            }
        }

        // In rpc style no schema element describes the wrapper: it is named after the operation
        // and takes the namespace of the SOAP body, or the target namespace if the body gives
        // none.
        if (op.rpc) {
            op.wrapperName = op.name;
            op.wrapperNamespace = bodyNamespace.isEmpty() ? tns : bodyNamespace;
            // Empty parts are dropped, so a missing attribute gives an empty list and double
            // spaces add no blank names.
            const QStringList order = pop->attr("parameterOrder").split(QLatin1Char(' '), Qt::SkipEmptyParts);
            readRpc(*inputMessage, outputMessage, order, schemas, op);
        } else {
            QString error;
            if (!readWrapped(*inputMessage, outputMessage, schemas, op, &error)) {
                result.error = error;
                return result;
            }
        }
        result.description.operations.append(op);
    }
    return result;
}

} // namespace WsdlReader
