#pragma once

#include "util/MessageBoxHost.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

/// One modal message box, in the error or the information form. Every message gets a box of its
/// own; a new box opens above those already open and each needs its own dismissal. Without a main
/// container (a test without a window) the box exists and can be answered, it is just not drawn.
class InformationBox final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Boxes are made by showError and showInfo")
    Q_DISABLE_COPY_MOVE(InformationBox)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QUrl icon READ icon CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool isError READ isError CONSTANT)
    /// The question form: a confirm button and Cancel.
    Q_PROPERTY(bool isQuestion READ isQuestion CONSTANT)
    /// The OK button's caption: "OK", or the question's confirm text.
    Q_PROPERTY(QString okText READ okText CONSTANT)

public:
    using OkHandler = MessageBoxHost::OkHandler;

    ~InformationBox() override;

    /// A new box titled "ERROR" with the alert icon; returns at once.
    static InformationBox *showError(const QString &message, OkHandler okHandler = {});
    /// A new box titled "INFORMATION" with the information icon; returns at once.
    static InformationBox *showInfo(const QString &message, OkHandler okHandler = {});
    /// A new box titled "CONFIRMATION" whose OK button reads confirmText; returns at once.
    static InformationBox *showQuestion(const QString &message, const QString &confirmText,
                                        OkHandler onConfirm);

    /// The boxes not yet dismissed, the oldest first.
    [[nodiscard]] static QList<InformationBox *> openBoxes();

    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] QUrl icon() const { return m_icon; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] bool isError() const { return m_form == Form::Error; }
    [[nodiscard]] bool isQuestion() const { return m_form == Form::Question; }
    [[nodiscard]] QString okText() const { return m_okText; }
    /// The drawn pop-up; none without a main container.
    [[nodiscard]] QObject *popup() const { return m_popup; }

    /// btnOK: the box goes, then the OK handler runs.
    Q_INVOKABLE void ok();
    /// The title bar's close button: the box goes and the OK handler does not run.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void dismissed();

private:
    enum class Form { Error, Information, Question };

    InformationBox(Form form, const QString &message, const QString &okText, OkHandler okHandler,
                   QObject *parent);
    static InformationBox *show(Form form, const QString &message, const QString &okText,
                                OkHandler okHandler);
    void draw(QObject *container);
    void dismiss();

    Form m_form;
    QString m_message;
    QString m_okText;
    QString m_title;
    QUrl m_icon;
    OkHandler m_okHandler;
    QPointer<QObject> m_popup;
    bool m_dismissed = false;
};

/// The message boxes as the shortcuts and commands reach them.
class InformationBoxHost final : public MessageBoxHost
{
public:
    void showError(const QString &message, OkHandler okHandler = {}) override;
    void showInfo(const QString &message, OkHandler okHandler = {}) override;
    void showQuestion(const QString &message, const QString &confirmText, OkHandler onConfirm) override;
};
