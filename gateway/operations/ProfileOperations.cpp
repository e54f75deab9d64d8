#include "operations/Operations.h"

#include "operations/ResultDocuments.h"
#include "targets/Target.h"

#include <Document.h>

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ornavel::gateway::operations {

namespace {

// Here a profile of another user reads as missing, not as a session of the wrong user.
OperationOutcome profileFailure(const Error &error, qint64 id, const QString &code)
{
    if (error.kind == ErrorKind::NotFound)
        return documentOutcome(
            errorDocument(QStringLiteral("The connection profile %1 does not exist.").arg(id), code));
    return errorOutcome(error, code);
}

// The list document, written from the profiles' texts.
void writeList(const ProfileTexts &profiles, soap::DocumentWriter &out)
{
    std::array<std::string_view, ProfileTexts::fieldCount> names;
    for (std::size_t k = 0; k < names.size(); ++k)
        names[k] = profileTextFields()[k].childName;
    char id[24];
    out.startElement("Connections");
    out.attribute("DatabaseTypes", std::string_view(servedDatabaseTypes()));
    for (std::size_t row = 0; row < profiles.size(); ++row) {
        out.startElement("Connection");
        out.attribute("PasswordSaved", std::string_view(profiles.passwordSaved(row) ? "yes" : "no"));
        const int length = std::snprintf(id, sizeof id, "%lld", static_cast<long long>(profiles.id(row)));
        out.textElement("con_id", std::string_view(id, std::size_t(length)));
        for (std::size_t k = 0; k < names.size(); ++k)
            out.textElement(names[k], profiles.text(row, k));
        out.endElement();
    }
    out.endElement();
}

// The list documents written lately, in each form, with the texts they were written from: the
// store hands out the same texts while a user's profiles are unchanged, and those texts always
// write the same bytes, so they are written once, not once per request. Bounded like the store's
// own kept lists.
class WrittenLists
{
public:
    std::shared_ptr<const std::string> of(qint64 userId, const std::shared_ptr<const ProfileTexts> &texts,
                                          soap::DocumentForm form)
    {
        const std::size_t slot = form == soap::DocumentForm::Inline ? 1 : 0;
        {
            const std::lock_guard lock(m_mutex);
            const auto it = m_lists.find(userId);
            if (it != m_lists.end() && it->second.texts.lock() == texts && it->second.bytes[slot])
                return it->second.bytes[slot];
        }
        auto bytes = std::make_shared<const std::string>(
            soap::DocumentWriter::recorded(form, [&](soap::DocumentWriter &out) { writeList(*texts, out); }));
        if (bytes->size() > maxBytes / 8)
            return bytes;
        const std::lock_guard lock(m_mutex);
        if (const auto it = m_lists.find(userId); it != m_lists.end() && it->second.texts.lock() != texts) {
            m_bytes -= it->second.size();
            m_lists.erase(it);
        }
        // Full: it starts again, and lists are written anew.
        if (m_lists.size() >= maxUsers || m_bytes + bytes->size() > maxBytes) {
            m_lists.clear();
            m_bytes = 0;
        }
        Entry &kept = m_lists[userId];
        kept.texts = texts;
        m_bytes -= kept.size();
        kept.bytes[slot] = bytes;
        m_bytes += kept.size();
        return bytes;
    }

private:
    static constexpr std::size_t maxUsers = 4096;
    static constexpr std::size_t maxBytes = 32 * 1024 * 1024;
    struct Entry
    {
        std::weak_ptr<const ProfileTexts> texts;
        std::array<std::shared_ptr<const std::string>, 2> bytes;
        [[nodiscard]] std::size_t size() const
        {
            return (bytes[0] ? bytes[0]->size() : 0) + (bytes[1] ? bytes[1]->size() : 0);
        }
    };
    std::mutex m_mutex;
    std::unordered_map<qint64, Entry> m_lists;
    std::size_t m_bytes = 0;
};

WrittenLists &writtenLists()
{
    static WrittenLists lists;
    return lists;
}

OperationOutcome GetConnections(const soap::SoapCall &, const CallContext &context,
                                const SessionInfo &session)
{
    Result<std::shared_ptr<const ProfileTexts>> profiles = context.services.profiles().listTexts(session);
    if (!profiles.ok())
        return errorOutcome(profiles.error(), codes::getConnection);
    OperationOutcome outcome;
    // Written straight into the reply, or copied as written for an earlier one: no tree, no
    // QString of the whole document. No password goes out; "@PasswordSaved" says whether one is
    // kept here, "@DatabaseTypes" what a profile may be.
    outcome.writeDocument = [profiles = std::move(profiles).value(),
                             userId = session.userId](soap::DocumentWriter &out) {
        out.copy(*writtenLists().of(userId, profiles, out.form()));
    };
    return outcome;
}

OperationOutcome CreateConnection(const soap::SoapCall &call, const CallContext &context,
                                  const SessionInfo &session)
{
    const Result<qint64> saved = context.services.profiles().save(session, call.connection);
    if (!saved.ok())
        return profileFailure(saved.error(), call.connection.CONNECTION_ID, codes::createConnection);
    // Idle connections made with the old settings are not wanted any more.
    context.services.targets().forget(session.userId, saved.value());
    Document root = Document::createElement(QStringLiteral("Result"));
    root.setAttribute(QStringLiteral("ConnectionId"), QString::number(saved.value()));
    return documentOutcome(root.toXml());
}

OperationOutcome DeleteConnection(const soap::SoapCall &call, const CallContext &context,
                                  const SessionInfo &session)
{
    const Status removed = context.services.profiles().remove(session, call.connection.CONNECTION_ID);
    if (!removed.ok())
        return profileFailure(removed.error(), call.connection.CONNECTION_ID, codes::deleteConnection);
    context.services.targets().forget(session.userId, call.connection.CONNECTION_ID);
    return documentOutcome(Document::createElement(QStringLiteral("Result")).toXml());
}

} // namespace

std::vector<OperationHandler> profileOperations()
{
    return {
        {"GetConnections", nullptr, &GetConnections, true},
        {"CreateConnection", nullptr, &CreateConnection, true},
        {"DeleteConnection", nullptr, &DeleteConnection, true},
    };
}

} // namespace ornavel::gateway::operations
