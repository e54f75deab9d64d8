/*
 * Works out what to call the object behind a grid row and phrases the question asked before an
 * irreversible action on it. of() searches a fixed table of naming cells, first by the given
 * object type, then in table order, and puts a schema in front of the name it finds.
 * selectedInExplorer() feeds it from the model's current selection, and confirmation() joins the
 * resulting noun and name with the action. looksDestructive() stands apart and judges statement
 * text alone.
 */
#include "util/ObjectNames.h"

#include "model/ORNAVELMODEL.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Pairs a cell name with the noun for its object. The noun is untranslated source text:
// QT_TRANSLATE_NOOP only marks it for extraction, and translate() must be called where it is used.
struct NameField
{
    const char *field;
    const char *noun;
};

// The more specific first: an index row names its table too.
constexpr NameField nameFields[] = {
    {"SID", QT_TRANSLATE_NOOP("ObjectNames", "session")},
    {"TRIGGER_NAME", QT_TRANSLATE_NOOP("ObjectNames", "trigger")},
    {"INDEX_NAME", QT_TRANSLATE_NOOP("ObjectNames", "index")},
    {"CONSTRAINT_NAME", QT_TRANSLATE_NOOP("ObjectNames", "constraint")},
    {"MVIEW_NAME", QT_TRANSLATE_NOOP("ObjectNames", "materialized view")},
    {"VIEW_NAME", QT_TRANSLATE_NOOP("ObjectNames", "view")},
    {"SEQUENCE_NAME", QT_TRANSLATE_NOOP("ObjectNames", "sequence")},
    {"FUNCTION_NAME", QT_TRANSLATE_NOOP("ObjectNames", "function")},
    {"PROCEDURE_NAME", QT_TRANSLATE_NOOP("ObjectNames", "procedure")},
    {"PACKAGE_BODY_NAME", QT_TRANSLATE_NOOP("ObjectNames", "package body")},
    {"PACKAGE_NAME", QT_TRANSLATE_NOOP("ObjectNames", "package")},
    {"TYPE_NAME", QT_TRANSLATE_NOOP("ObjectNames", "type")},
    {"SYNONYM_NAME", QT_TRANSLATE_NOOP("ObjectNames", "synonym")},
    {"TABLE_NAME", QT_TRANSLATE_NOOP("ObjectNames", "table")},
};

/// The field that names an object of this type: "INDEX" and "INDEXES" by INDEX_NAME, a session by
/// its SID; none when the row lacks it.
const NameField *fieldOfType(const ornavel::Document &row, const QString &objectTypeName)
{
    // Brings a type to the spelling of the cell names: "package body" becomes "PACKAGE_BODY",
    // which leads to PACKAGE_BODY_NAME.
    const QString type = objectTypeName.trimmed().toUpper().replace(QLatin1Char(' '), QLatin1Char('_'));
    QStringList wanted;
    if (type.contains(QLatin1String("SESSION"))) {
        wanted << QStringLiteral("SID");
    } else if (!type.isEmpty()) {
        // Singular and plural spellings are all tried, and wrong guesses do no harm because they
        // match no table entry: "INDEXES" gives INDEXES_NAME, INDEX_NAME and INDEXE_NAME, of which
        // only INDEX_NAME is known.
        wanted << type + QLatin1String("_NAME");
        if (type.endsWith(QLatin1String("ES")))
            wanted << type.chopped(2) + QLatin1String("_NAME");
        if (type.endsWith(QLatin1Char('S')))
            wanted << type.chopped(1) + QLatin1String("_NAME");
    }
    for (const NameField &name : nameFields) {
        // A cell that is present but empty counts as missing, so the caller can still fall back to
        // another cell.
        if (wanted.contains(QLatin1String(name.field)) && !row.childText(name.field).isEmpty())
            return &name;
    }
    return nullptr;
}

} // namespace

namespace ObjectNames {

ObjectName of(const ornavel::Document &row, const QString &objectTypeName, const QString &schema)
{
    ObjectName object;
    if (!row.isElement())
        return object;
    const NameField *name = fieldOfType(row, objectTypeName);
    // Only searches when the type gave no field. The first filled cell in table order wins, so a
    // row with both INDEX_NAME and TABLE_NAME is taken as an index.
    for (const NameField &candidate : nameFields) {
        if (name)
            break;
        if (!row.childText(candidate.field).isEmpty())
            name = &candidate;
    }
    // The noun stays empty here and no schema is added, which confirmation() handles by using the
    // name alone.
    if (!name) {
        const ornavel::Document first = row.firstChild();
        object.fullName = first.isElement() ? first.ownText() : QString();
        return object;
    }
    object.noun = QCoreApplication::translate("ObjectNames", name->noun);
    object.fullName = row.childText(name->field);
    // A session does not belong to a schema, so its name stays the bare SID.
    if (QLatin1String(name->field) == QLatin1String("SID"))
        return object;
    // A row that names its schema says best where the object lives.
    QString owner = row.childText("SCHEMA_NAME");
    if (owner.isEmpty())
        owner = row.childText("OWNER");
    if (owner.isEmpty())
        owner = schema;
    if (!owner.isEmpty())
        object.fullName = owner + QLatin1Char('.') + object.fullName;
    return object;
}

QString sessionNoun()
{
    // Relies on the SID entry staying first in nameFields; keep it there when adding entries.
    return QCoreApplication::translate("ObjectNames", nameFields[0].noun);
}

ObjectName selectedInExplorer()
{
    const ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    // Either pointer may be null when nothing is chosen; the empty text then makes of() go by the
    // row's cells alone.
    const SchemaVO *type = model->SELECTED_SCHEMA_OBJECT();
    const SchemaVO *schema = model->SELECTED_SCHEMA();
    return of(model->SELECTED_ROW(), type ? type->OBJECT_TYPE_NAME() : QString(),
              schema ? schema->SCHEMA_NAME() : QString());
}

QString confirmation(const QString &actionName, const ObjectName &object)
{
    // Collapses runs of blanks so that the first blank separates the verb from the rest: " Cancel
    // Query" gives "Cancel" and "query".
    const QString action = actionName.simplified();
    const qsizetype space = action.indexOf(QLatin1Char(' '));
    const QString verb = space < 0 ? action : action.left(space);
    const QString rest = space < 0 ? QString() : action.mid(space + 1).toLower();
    const QString what =
        object.noun.isEmpty() ? object.fullName : object.noun + QLatin1Char(' ') + object.fullName;
    // "End Session" on a session reads "End session 4711", "Cancel Query" "Cancel query of ...".
    if (rest.isEmpty() || rest == object.noun)
        return QCoreApplication::translate("ObjectNames", "%1 %2? This cannot be undone.").arg(verb, what);
    // One arg() call fills all places in a single pass, so a "%1" inside an object name is left as
    // it is.
    return QCoreApplication::translate("ObjectNames", "%1 %2 of %3? This cannot be undone.")
        .arg(verb, rest, what);
}

bool looksDestructive(const QString &statement)
{
    // Skips blanks, line comments and block comments from the very start, then needs a whole
    // keyword: "-- old\ndrop table t" matches, "DROPPED" does not. Being static, the pattern is
    // built once.
    static const QRegularExpression leading(
        QStringLiteral("\\A(?:\\s+|--[^\\n]*(?:\\n|\\z)|/\\*.*?\\*/)*(DROP|TRUNCATE|DELETE|ALTER)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return leading.match(statement).hasMatch();
}

} // namespace ObjectNames
