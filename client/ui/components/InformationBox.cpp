/*
 * Creates message boxes, keeps a list of the open ones and draws each as a QML pop-up. The static
 * show functions all go through show(), which builds the box, lists it and then draws it. A box
 * ends through ok(), which runs its handler, or close(), which drops it; both share dismiss(),
 * which unlists the box, passes focus on and schedules deletion. Boxes delete themselves after an
 * answer, so a caller should not keep a plain pointer to one.
 */
#include "ui/components/InformationBox.h"

#include "Icons.h"
#include "model/ORNAVELMODEL.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

namespace {
Q_LOGGING_CATEGORY(lcMessages, "ornavel.messages")

QList<QPointer<InformationBox>> &openList()
{
    // Guarded pointers turn null when their box is destroyed, so openBoxes() can skip such
    // entries. The order is that of opening, newest last.
    static QList<QPointer<InformationBox>> boxes;
    return boxes;
}
} // namespace

namespace {
QString titleOf(bool error, bool question)
{
    // The question test comes first, so it wins if both flags are set.
    if (question)
        return QStringLiteral("CONFIRMATION");
    return error ? QStringLiteral("ERROR") : QStringLiteral("INFORMATION");
}
} // namespace

InformationBox::InformationBox(Form form, const QString &message, const QString &okText, OkHandler okHandler,
                               QObject *parent)
    : QObject(parent), m_form(form), m_message(message), m_okText(okText),
      m_title(titleOf(form == Form::Error, form == Form::Question)),
      m_icon(Icons::imageUrl(form == Form::Information ? QStringLiteral("InfoIcon")
                                                       : QStringLiteral("AlertIcon"))),
      m_okHandler(std::move(okHandler))
{
}

// Also covers a box destroyed with its owner before anyone answered it, which never went through
// dismiss().
InformationBox::~InformationBox()
{
    openList().removeAll(this);
}

InformationBox *InformationBox::showError(const QString &message, OkHandler okHandler)
{
    return show(Form::Error, message, QCoreApplication::translate("InformationBox", "OK"),
                std::move(okHandler));
}

InformationBox *InformationBox::showInfo(const QString &message, OkHandler okHandler)
{
    return show(Form::Information, message, QCoreApplication::translate("InformationBox", "OK"),
                std::move(okHandler));
}

InformationBox *InformationBox::showQuestion(const QString &message, const QString &confirmText,
                                             OkHandler onConfirm)
{
    return show(Form::Question, message, confirmText, std::move(onConfirm));
}

InformationBox *InformationBox::show(Form form, const QString &message, const QString &okText,
                                     OkHandler okHandler)
{
    QObject *container = ORNAVELMODEL::getInstance()->CONTAINER_OBJECT();
    // Without a container the application owns the box, so an unanswered one still has a parent to
    // delete it.
    QObject *owner = container ? container : QCoreApplication::instance();
    auto *box = new InformationBox(form, message, okText, std::move(okHandler), owner);
    openList().append(box);
    box->draw(container);
    return box;
}

QList<InformationBox *> InformationBox::openBoxes()
{
    QList<InformationBox *> boxes;
    for (const QPointer<InformationBox> &box : std::as_const(openList())) {
        if (box)
            boxes.append(box);
    }
    return boxes;
}

// Returns without a pop-up when the container is null, is not a QQuickItem or has no QML engine.
// The box then stays listed and can still be answered through ok() or close().
void InformationBox::draw(QObject *container)
{
    auto *item = qobject_cast<QQuickItem *>(container);
    QQmlEngine *engine = item ? qmlEngine(item) : nullptr;
    if (!engine)
        return;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Ornavel/InformationBoxView.qml")));
    QObject *popup = component.createWithInitialProperties(
        {{QStringLiteral("box"), QVariant::fromValue<QObject *>(this)},
         {QStringLiteral("parent"), QVariant::fromValue<QObject *>(item)}},
        qmlContext(item));
    if (!popup) {
        // The message still exists and can be answered; losing it silently would be worse.
        qCWarning(lcMessages) << "cannot draw a message box:" << component.errorString() << m_message;
        return;
    }
    // Makes the pop-up a child of the box, so destroying the box cannot leave it behind.
    popup->setParent(this);
    m_popup = popup;
    QMetaObject::invokeMethod(popup, "open");
}

void InformationBox::ok()
{
    if (m_dismissed)
        return;
    // Moved to a local so that the handler runs last, after the box is unlisted and dismissed() is
    // emitted, without relying on the box's members.
    OkHandler handler = std::move(m_okHandler);
    dismiss();
    if (handler)
        handler();
}

void InformationBox::close()
{
    if (m_dismissed)
        return;
    m_okHandler = {};
    dismiss();
}

void InformationBox::dismiss()
{
    // Set before anything else, so an ok() or close() call arriving during the steps below returns
    // at once and the box is answered only once.
    m_dismissed = true;
    openList().removeAll(this);
    // Read after this box is unlisted, so the last entry is the newest other box: with A, B and C
    // open, dismissing C focuses B, while dismissing A focuses C.
    const QList<InformationBox *> remaining = openBoxes();
    if (!remaining.isEmpty() && remaining.constLast()->m_popup) {
        // Queued, so it lands after this pop-up has given focus back to what was below it.
        QMetaObject::invokeMethod(remaining.constLast()->m_popup, "takeFocus", Qt::QueuedConnection);
    }
    Q_EMIT dismissed();
    if (m_popup) {
        QMetaObject::invokeMethod(m_popup, "close");
        // The pop-up binds to this box, so it goes first; the box follows it.
        connect(m_popup, &QObject::destroyed, this, &QObject::deleteLater);
        m_popup->deleteLater();
    } else {
        // Never drawn, or the pop-up is already gone: nothing to wait for. Deletion is still
        // deferred, since ok() or close() is running on this object.
        deleteLater();
    }
}

void InformationBoxHost::showError(const QString &message, OkHandler okHandler)
{
    InformationBox::showError(message, std::move(okHandler));
}

void InformationBoxHost::showInfo(const QString &message, OkHandler okHandler)
{
    InformationBox::showInfo(message, std::move(okHandler));
}

void InformationBoxHost::showQuestion(const QString &message, const QString &confirmText, OkHandler onConfirm)
{
    InformationBox::showQuestion(message, confirmText, std::move(onConfirm));
}
