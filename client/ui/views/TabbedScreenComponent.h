#pragma once

#include "ui/views/ScreenComponent.h"

#include <Document.h>

#include <QStringList>

/// What the three tabbed screens (the detail view, the database monitor and the monitor detail
/// view) share: a header document whose child elements are the tabs, captioned alike, one tab
/// selected while there are tabs, and a data request for the selected tab that is deferred until
/// the screen has been laid out with its new tabs and is not sent once the screen has been left.
class TabbedScreenComponent : public ScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(TabbedScreenComponent)
    Q_PROPERTY(QStringList tabCaptions READ tabCaptions NOTIFY tabsChanged)
    Q_PROPERTY(int selectedTab READ selectedTab NOTIFY selectedTabChanged)

public:
    ~TabbedScreenComponent() override;

    /// The tab entries of the applied header document; none without one.
    [[nodiscard]] ornavel::DocumentList headers() const { return m_headers; }
    /// One caption per tab: the entry's screen name, else its name, else its object type, else its id.
    [[nodiscard]] QStringList tabCaptions() const;
    /// The selected tab's position, -1 while there are no tabs.
    [[nodiscard]] int selectedTab() const { return m_selectedTab; }
    /// The selected tab's header entry; none while there are no tabs.
    [[nodiscard]] ornavel::Document selectedHeader() const;

    /// The user picks a tab: the screen's reaction, then that tab's data, deferred.
    Q_INVOKABLE void selectTab(int index);
    /// btnBack.
    Q_INVOKABLE virtual void back() = 0;
    /// Whether a deferred data request is waiting for the next pass of the event loop.
    [[nodiscard]] bool dataRequestPending() const { return m_requestPending; }

Q_SIGNALS:
    void tabsChanged();
    void selectedTabChanged();
    /// Tells the drawn tab strip to go back to its start: new tabs, or none.
    void scrollTabsToStart();

protected:
    TabbedScreenComponent(const ScreenFlag &visibilityFlag, const QString &title, QObject *parent);

    /// Takes the tabs of a header document (none: no tabs). The tab at preferredTab stays
    /// selected when there is one, else the first.
    void applyHeaderEntries(const ornavel::Document &header, int preferredTab = 0);
    /// Makes the data request once the screen has been laid out; several calls before then make
    /// one request.
    void scheduleDataRequest();

    /// Sends the selected tab's data request.
    virtual void requestData() = 0;
    /// Called before the request a tab change makes.
    virtual void tabChangedByUser() {}

    /// A data document's rows as shown: its children, after the vertical conversion when its
    /// "@Direction" asks for it. The last conversion is kept, so showing the same document again
    /// gives the same rows.
    [[nodiscard]] ornavel::Document displayedDocument(const ornavel::Document &document);

private:
    void setSelectedTab(int index);

    ornavel::DocumentList m_headers;
    int m_selectedTab = -1;
    bool m_requestPending = false;
    ornavel::Document m_convertedSource;
    ornavel::Document m_converted;
};
