/*
 * Keeps the child entries of a header document as tabs, tracks which one is selected, and turns a
 * tab change into one delayed data request. applyHeaderEntries replaces the entries and settles
 * the selection but asks for no rows, so a caller that needs them also calls scheduleDataRequest.
 * selectTab moves the selection, runs the subclass's reaction and then schedules the request.
 */
#include "ui/views/TabbedScreenComponent.h"

#include "settings/ApplicationSettings.h"
#include "util/Utilities.h"

#include <QTimer>

TabbedScreenComponent::TabbedScreenComponent(const ScreenFlag &visibilityFlag, const QString &title,
                                             QObject *parent)
    : ScreenComponent(visibilityFlag, title, parent)
{
}

TabbedScreenComponent::~TabbedScreenComponent() = default;

QStringList TabbedScreenComponent::tabCaptions() const
{
    QStringList captions;
    // An entry with none of the four attributes still adds an empty caption, so positions here
    // match positions in m_headers.
    for (const ornavel::Document &entry : m_headers) {
        QString caption = entry.value(ApplicationSettings::SCHEMA_NAME_ATTRIBUTE).trimmed();
        if (caption.isEmpty())
            caption = entry.value(ApplicationSettings::NAME_ATTRIBUTE).trimmed();
        if (caption.isEmpty())
            caption = entry.value(ApplicationSettings::OBJECT_TYPE_NAME_ATTRIBUTE).trimmed();
        if (caption.isEmpty())
            caption = entry.value(ApplicationSettings::SCREEN_ID_ATTRIBUTE).trimmed();
        captions.append(caption);
    }
    return captions;
}

ornavel::Document TabbedScreenComponent::selectedHeader() const
{
    return m_selectedTab >= 0 ? m_headers.at(m_selectedTab) : ornavel::Document();
}

void TabbedScreenComponent::selectTab(int index)
{
    if (index == m_selectedTab || index < 0 || index >= m_headers.size())
        return;
    setSelectedTab(index);
    // Runs after the selection has moved, so the subclass already sees the new tab's header.
    tabChangedByUser();
    scheduleDataRequest();
}

void TabbedScreenComponent::applyHeaderEntries(const ornavel::Document &header, int preferredTab)
{
    // Taken before m_headers is replaced, because tabCaptions reads that list.
    const QStringList captions = tabCaptions();
    m_headers = header.isNone() ? ornavel::DocumentList() : header.children();
    // The same tabs again (another row of the same kind) keep their drawn buttons.
    if (tabCaptions() != captions)
        Q_EMIT tabsChanged();
    // With three entries a preferredTab of 2 is kept, while 3 or -1 becomes 0. If the position
    // number stays the same, selectedTabChanged is not emitted, although the entries may be new.
    if (m_headers.isEmpty())
        setSelectedTab(-1);
    else
        setSelectedTab(preferredTab >= 0 && preferredTab < m_headers.size() ? preferredTab : 0);
    Q_EMIT scrollTabsToStart();
}

void TabbedScreenComponent::setSelectedTab(int index)
{
    if (index == m_selectedTab)
        return;
    m_selectedTab = index;
    Q_EMIT selectedTabChanged();
}

void TabbedScreenComponent::scheduleDataRequest()
{
    if (m_requestPending)
        return;
    m_requestPending = true;
    // Run from the event loop: the screen switch or tab change under way completes first, and
    // changes made in one go make one request.
    QTimer::singleShot(0, this, [this] {
        // Cleared before requestData, so a scheduleDataRequest call made inside it queues another
        // request instead of being dropped.
        m_requestPending = false;
        // Left before it was laid out: nobody is there to read the rows.
        if (isVisible())
            requestData();
    });
}

ornavel::Document TabbedScreenComponent::displayedDocument(const ornavel::Document &document)
{
    if (document.value(ApplicationSettings::DIRECTION_ATTRIBUTE).toUpper() != QLatin1String("V"))
        return document;
    if (document != m_convertedSource) {
        m_convertedSource = document;
        m_converted = Utilities::ConvertHorizantalToVerticalXmlData(document);
    }
    return m_converted;
}
