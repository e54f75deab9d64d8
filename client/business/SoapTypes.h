#pragma once

#include <QList>
#include <QString>

/// One field of a record argument: an element named like the field, holding its text.
struct SoapField
{
    QString name;
    QString text;
};

/// One positional argument of an operation call.
struct SoapArgument
{
    enum class Kind { Text, Integer, Boolean, Record };

    Kind kind = Kind::Text;
    QString text;
    qint64 integer = 0;
    bool boolean = false;
    QList<SoapField> fields; ///< in field order, for a record

    [[nodiscard]] static SoapArgument fromText(const QString &value)
    {
        SoapArgument a;
        a.kind = Kind::Text;
        a.text = value;
        return a;
    }
    [[nodiscard]] static SoapArgument fromInteger(qint64 value)
    {
        SoapArgument a;
        a.kind = Kind::Integer;
        a.integer = value;
        return a;
    }
    [[nodiscard]] static SoapArgument fromBoolean(bool value)
    {
        SoapArgument a;
        a.kind = Kind::Boolean;
        a.boolean = value;
        return a;
    }
    [[nodiscard]] static SoapArgument fromRecord(QList<SoapField> recordFields)
    {
        SoapArgument a;
        a.kind = Kind::Record;
        a.fields = std::move(recordFields);
        return a;
    }
};

/// What the service description says about one operation, as far as a call needs it.
struct SoapOperation
{
    struct Argument
    {
        QString name;
        QString elementNamespace; ///< "" for an unqualified element
        QString typeName;         ///< local name of the schema type ("string", "int", a record type)
        QString fieldNamespace;   ///< namespace of a record's field elements, "" when unqualified
    };

    QString name;
    QString soapAction;
    bool rpc = false;
    QString wrapperName;
    QString wrapperNamespace;
    QList<Argument> arguments;
    QString returnName; ///< "" when the operation returns nothing
    QString returnType; ///< local name of the schema type of the return value
};

/// The parts of a service description that calls need.
struct SoapServiceDescription
{
    QString targetNamespace;
    QString endpoint; ///< soap:address of the SOAP 1.1 port
    QList<SoapOperation> operations;

    [[nodiscard]] const SoapOperation *operation(const QString &name) const
    {
        for (const SoapOperation &op : operations) {
            if (op.name == name) {
                return &op;
            }
        }
        return nullptr;
    }
};
