#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ConnectionInfoVO;

/// The texts of one row of the connection list, computed from its profile each time the row is
/// given one, and again when the profile's fields change (the details screen edits the list's own
/// profile). A row without a profile shows empty texts.
class ConnectionsListRenderer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(ConnectionsListRenderer)
    Q_PROPERTY(QObject *record READ record WRITE setRecord NOTIFY recordChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString shortDescription READ shortDescription NOTIFY textsChanged)
    Q_PROPERTY(QString fullDescription READ fullDescription NOTIFY textsChanged)
    Q_PROPERTY(QString databaseType READ databaseType NOTIFY textsChanged)

public:
    explicit ConnectionsListRenderer(QObject *parent = nullptr);
    ~ConnectionsListRenderer() override;

    [[nodiscard]] QObject *record() const;
    void setRecord(QObject *record);

    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString shortDescription() const { return m_shortDescription; }
    [[nodiscard]] QString fullDescription() const { return m_fullDescription; }
    [[nodiscard]] QString databaseType() const { return m_databaseType; }

    /// "Database : " and the name with a line break, or "" without a database name.
    [[nodiscard]] static QString shortDescriptionOf(const ConnectionInfoVO *profile);
    /// Database, user, host and port lines, each only when its field is set; no break after the port.
    [[nodiscard]] static QString fullDescriptionOf(const ConnectionInfoVO *profile);

Q_SIGNALS:
    void recordChanged();
    void textsChanged();

private:
    void update();

    QPointer<ConnectionInfoVO> m_profile;
    QPointer<QObject> m_record;
    QList<QMetaObject::Connection> m_watches;
    QString m_title;
    QString m_shortDescription;
    QString m_fullDescription;
    QString m_databaseType;
};
