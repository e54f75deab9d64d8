#pragma once

#include <QtGlobal>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ornavel::gateway {

/// The database passwords a session has opened, so that listing its profiles again does not
/// open each one again (the authenticated decryption is most of a list's cost). An entry holds
/// only for the exact sealed bytes it was opened from, so a changed, moved or damaged value is
/// opened (and checked) afresh. The texts are wiped when the last request using them is done,
/// as the session's data key is: whoever could read them could read the key too.
class OpenedPasswords final
{
public:
    struct Entry
    {
        Entry() = default;
        Entry(std::string_view sealedBytes, std::string_view text) : sealed(sealedBytes), plain(text) {}
        ~Entry();
        Entry(const Entry &other) = default;
        Entry &operator=(const Entry &) = delete;

        std::string sealed;
        std::string plain;
    };
    /// Profile id to its opened password; never changed once published.
    using Table = std::unordered_map<qint64, Entry>;

    /// The current table; may be null. Lock-free for readers in effect: a copy of one pointer.
    [[nodiscard]] std::shared_ptr<const Table> current() const;
    void publish(std::shared_ptr<const Table> table);

    /// The password of that profile if it was opened from exactly these sealed bytes, else null.
    [[nodiscard]] static const std::string *find(const Table *table, qint64 profileId,
                                                 std::string_view sealed);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const Table> m_table;
};

} // namespace ornavel::gateway
