#pragma once

#include "ui/views/ScreenComponent.h"

/// A screen whose own content comes later: it shows its title and a way back, so the navigator
/// and the screen graph are complete meanwhile.
class PlaceholderScreen : public ScreenComponent
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(PlaceholderScreen)

public:
    ~PlaceholderScreen() override;

    /// Where this screen's back button leads.
    Q_INVOKABLE virtual void back() = 0;

protected:
    using ScreenComponent::ScreenComponent;
};
