#pragma once

#include "ui/views/PlaceholderScreen.h"

class SQLEditorComponent : public PlaceholderScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(SQLEditorComponent)

public:
    explicit SQLEditorComponent(QObject *parent = nullptr);
    ~SQLEditorComponent() override;

    /// Nothing to load until the screen's own content is built.
    void Show() {}
    void back() override;
};
