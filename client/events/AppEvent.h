#pragma once

#include <QMetaType>
#include <QString>

#include <memory>

/// The base of all application events: its name selects the command that handles it.
class AppEvent
{
public:
    explicit AppEvent(QString name) : m_name(std::move(name)) {}
    virtual ~AppEvent() = default;
    AppEvent(const AppEvent &) = delete;
    AppEvent &operator=(const AppEvent &) = delete;

    [[nodiscard]] QString name() const { return m_name; }

private:
    QString m_name;
};

using AppEventPtr = std::shared_ptr<AppEvent>;
Q_DECLARE_METATYPE(AppEventPtr)
